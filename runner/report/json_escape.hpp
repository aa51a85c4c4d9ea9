#pragma once
// Escaping of JSON string values, byte by byte over UTF-8 text.

#include <string>
#include <string_view>

namespace runner::report {

// Appends `text` to `out` with '"' and '\\' escaped, the short escapes
// \b \t \n \f \r, and \u00xx (lower-case hex) for the other bytes 0x00-0x1F
// and 0x7F. Every other byte, '/' and non-ASCII bytes included, is copied.
void append_json_escaped(std::string& out, std::string_view text);

inline std::string json_escaped(std::string_view text) {
  std::string out;
  append_json_escaped(out, text);
  return out;
}

}  // namespace runner::report
