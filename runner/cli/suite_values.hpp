#pragma once
// Reading the suite's own variables by their rules (env_names::Rule): a
// value is never dropped. A path is taken as bytes, a flag is 0 or 1, and a
// text that is not UTF-8 is refused; an empty value is unset.

#include <optional>
#include <string>
#include <string_view>

#include "runner/base/environment.hpp"

namespace runner {

// `bytes` for a message, in ASCII: a printable character as it is, a
// backslash as `\\`, every other byte as `\xNN` (lowercase hex).
std::string escaped_bytes(std::string_view bytes);

// A value for a one-line message: as it is when it is UTF-8 without
// control characters, else escaped_bytes().
std::string shown_value(std::string_view value);

// Throws SettingError ("<NAME> is not valid UTF-8 text (bytes: <escaped>)")
// for the first text or flag variable of the suite, in the order of
// env_names::kAll, whose value is not empty and not UTF-8.
void refuse_text_not_utf8(const Environment& env);

// A text variable's value; nothing when it is unset or empty. Throws
// SettingError, as refuse_text_not_utf8() does, when it is not UTF-8.
std::optional<std::string> text_value(const Environment& env, std::string_view name);

// A path variable's bytes; nothing when it is unset or empty.
std::optional<std::string> path_value(const Environment& env, std::string_view name);

// A flag: false when unset, empty or `0`, true for `1`. Throws SettingError
// ("<NAME> is `<value>`: should be 1 (<meaning>) or 0") for anything else.
bool flag_value(const Environment& env, std::string_view name, std::string_view meaning);

}  // namespace runner
