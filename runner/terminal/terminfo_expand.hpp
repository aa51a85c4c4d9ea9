#pragma once
// Expands the parameter language of terminal description strings (term(5)):
// "%p1%d", "%?...%t...%e...%;" and the rest. The language has no loops, and
// the stack depth and output length are capped, so any string expands in
// bounded time and memory; malformed strings give an error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace runner::terminal {

// A parameter or stack value: a number or a string.
using TerminfoValue = std::variant<std::int32_t, std::string>;

// The static variables %PA..%PZ keep their values from one expansion to the
// next of the same terminal; the dynamic ones (%Pa..%Pz) start at 0 each time.
struct TerminfoVariables {
  std::array<TerminfoValue, 26> static_vars{};
};

struct TerminfoExpansion {
  bool ok = false;
  std::string bytes;
  //! Why the expansion failed; empty when `ok`.
  std::string error;
};

inline constexpr std::size_t kMaxTerminfoParams = 9;
inline constexpr std::size_t kMaxTerminfoStack = 64;
inline constexpr std::size_t kMaxTerminfoOutput = std::size_t{64} * 1024;
inline constexpr int kMaxTerminfoFieldWidth = 10000;

// Expands `capability` with up to nine parameters; missing ones count as 0.
TerminfoExpansion expand_terminfo(std::string_view capability,
                                  std::span<const TerminfoValue> params,
                                  TerminfoVariables& variables);

}  // namespace runner::terminal
