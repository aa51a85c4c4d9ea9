#include "runner/report/json_escape.hpp"

#include <cstddef>

namespace runner::report {
namespace {

// The escape for `byte`, or an empty view when it is copied unchanged.
std::string_view short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0C:
      return "\\f";
    case 0x0D:
      return "\\r";
    default:
      return {};
  }
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // run_start is the first byte not yet copied to out.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::string_view escape = short_escape(byte);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (escape.empty() && !control) continue;
    out.append(text.substr(run_start, i - run_start));
    if (!escape.empty()) {
      out.append(escape);
    } else {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
    run_start = i + 1;
  }
  // Copies the trailing run; input with nothing to escape is appended in this one call.
  out.append(text.substr(run_start));
}

}  // namespace runner::report
