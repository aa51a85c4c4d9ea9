/*
 * Reads the suite's own variables in layers. path_value gives raw bytes with empty as unset,
 * text_value adds a UTF-8 check on top, and flag_value accepts only 0 or 1 on top of text_value.
 * escaped_bytes and shown_value render values for one-line messages. refuse_text_not_utf8 calls
 * text_value for each text and flag entry of env_names::kAll in table order, so the first bad one
 * throws.
 */
#include "runner/cli/suite_values.hpp"

#include <algorithm>
#include <cstdio>

#include "runner/base/setting_error.hpp"
#include "runner/base/utf8.hpp"
#include "runner/cli/env_names.hpp"

namespace runner {

std::string escaped_bytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubling the backslash keeps escapes unambiguous: an input holding the four characters
    // `\xff` comes out as `\\xff`, while the byte 0xFF comes out as `\xff`.
    if (c == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      // "\xNN" is five characters including the terminator, so eight is enough for any byte.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  return shown;
}

std::string shown_value(std::string_view value) {
  const bool control = std::ranges::any_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  // A value shown as it is keeps single backslashes. Tab and newline count as control characters,
  // so "1\n2" is escaped.
  if (!control && is_valid_utf8(value)) return std::string(value);
  return escaped_bytes(value);
}

void refuse_text_not_utf8(const Environment& env) {
  for (const env_names::NamedRule& variable : env_names::kAll) {
    if (variable.rule == env_names::Rule::kText || variable.rule == env_names::Rule::kFlag) {
      // The result is discarded; the call is made only for the SettingError it may throw.
      text_value(env, variable.name);
    }
  }
}

std::optional<std::string> text_value(const Environment& env, std::string_view name) {
  std::optional<std::string> value = path_value(env, name);
  if (value && !is_valid_utf8(*value)) {
    throw SettingError(std::string(name) +
                       " is not valid UTF-8 text (bytes: " + escaped_bytes(*value) + ")");
  }
  return value;
}

std::optional<std::string> path_value(const Environment& env, std::string_view name) {
  std::optional<std::string> value = env.get_bytes(name);
  if (value && value->empty()) value.reset();
  return value;
}

bool flag_value(const Environment& env, std::string_view name, std::string_view meaning) {
  const std::optional<std::string> value = text_value(env, name);
  // Unset, empty and "0" all give false. Any other text that is not exactly "1", such as " 1" or
  // "01", throws.
  if (!value || *value == "0") return false;
  if (*value == "1") return true;
  throw SettingError(std::string(name) + " is `" + shown_value(*value) + "`: should be 1 (" +
                     std::string(meaning) + ") or 0");
}

}  // namespace runner
