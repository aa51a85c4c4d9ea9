/*
 * Splits printed poll output into (sender, body) pairs: each line starting with the marker closes
 * a message whose body is everything printed since the previous marker line.
 */
#include "kiv/test_support/poll_output.hpp"

#include <algorithm>
#include <string_view>

namespace kiv::testing {
namespace {

constexpr std::string_view kMarker = "__REPLY_TO__:";

// A body line that begins with backslashes and the marker was printed with
// one backslash more.
std::string unescape_body(std::string_view printed) {
  std::string body;
  while (!printed.empty()) {
    const std::size_t end = std::min(printed.find('\n'), printed.size());
    std::string_view line = printed.substr(0, end + (end < printed.size() ? 1 : 0));
    const std::size_t text = std::min(line.find_first_not_of('\\'), line.size());
    // Only a marker preceded by at least one backslash loses one: two backslashes and the marker
    // become one backslash and the marker; the line keeps its newline.
    if (text > 0 && line.substr(text).starts_with(kMarker)) line.remove_prefix(1);
    body += line;
    printed.remove_prefix(std::min(end + 1, printed.size()));
  }
  return body;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> messages_in(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> messages;
  std::size_t start = 0;
  for (std::size_t line = 0; line < out.size();) {
    const std::size_t end = out.find('\n', line);
    // Text after the last line feed is dropped, never becoming a sender or part of a body.
    if (end == std::string::npos) break;
    if (std::string_view(out).substr(line, end - line).starts_with(kMarker)) {
      std::string body = unescape_body(std::string_view(out).substr(start, line - start));
      // For "hi\n" followed by a marker line the body is "hi".
      if (!body.empty() && body.back() == '\n') body.pop_back();
      messages.emplace_back(out.substr(line + kMarker.size(), end - line - kMarker.size()), body);
      start = end + 1;
    }
    line = end + 1;
  }
  return messages;
}

}  // namespace kiv::testing
