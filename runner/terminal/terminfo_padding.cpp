#include "runner/terminal/terminfo_padding.hpp"

#include "runner/terminal/ascii_class.hpp"

namespace runner::terminal {
namespace {

// The length of the padding mark at the start of `text`, or 0 when
// there is none: "$<" digits ["." digits] {"*" | "/"} ">", with at least one
// digit or the dot.
std::size_t padding_length(std::string_view text) {
  if (text.substr(0, 2) != "$<") return 0;
  std::size_t i = 2;
  const std::size_t start = i;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
  }
  if (i == start) return 0;
  while (i < text.size() && (text[i] == '*' || text[i] == '/')) ++i;
  if (i >= text.size() || text[i] != '>') return 0;
  return i + 1;
}

}  // namespace

std::string strip_terminfo_padding(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (const std::size_t length = padding_length(bytes.substr(i))) {
      i += length;
    } else {
      out.push_back(bytes[i++]);
    }
  }
  return out;
}

}  // namespace runner::terminal
