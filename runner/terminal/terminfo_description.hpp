#pragma once
// A terminal description: its names and the capabilities it has. Absent and
// cancelled capabilities are simply not stored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::terminal {

struct TerminfoDescription {
  //! The names from the description's first line; the last is the long name.
  std::vector<std::string> names;
  std::map<std::string, bool, std::less<>> booleans;
  std::map<std::string, std::int32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;

  bool has_flag(std::string_view name) const { return booleans.contains(name); }

  std::optional<std::int32_t> number(std::string_view name) const {
    auto it = numbers.find(name);
    if (it == numbers.end()) return std::nullopt;
    return it->second;
  }

  //! The capability's bytes, or null when the description lacks it.
  const std::string* string(std::string_view name) const {
    auto it = strings.find(name);
    return it == strings.end() ? nullptr : &it->second;
  }
};

}  // namespace runner::terminal
