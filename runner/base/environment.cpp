/*
 * Reads variables either from the live process environment through getenv and environ, or from a
 * fixed map. In both, get() refuses a value that is not valid UTF-8, while get_bytes() returns it
 * as it is.
 */
#include "runner/base/environment.hpp"

#include <unistd.h>  // environ (declared there with _GNU_SOURCE, which C++ on glibc implies)

#include <cstdlib>

#include "runner/base/utf8.hpp"

namespace runner {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  // getenv needs a null-terminated name, which a string_view does not promise, hence the temporary
  // copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> ProcessEnvironment::get_bytes(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> process_environment_entries() {
  std::vector<std::string> entries;
  // environ ends with a null entry; the first check also covers an environment pointer that is
  // null altogether.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end() || !is_valid_utf8(it->second)) return std::nullopt;
  return it->second;
}

std::optional<std::string> MapEnvironment::get_bytes(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace runner
