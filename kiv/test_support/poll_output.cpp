#include "kiv/test_support/poll_output.hpp"

namespace kiv::testing {

std::vector<std::pair<std::string, std::string>> messages_in(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> messages;
  const std::string marker = "__REPLY_TO__:";
  std::size_t start = 0;
  for (std::size_t at; (at = out.find(marker, start)) != std::string::npos;) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    std::string body = out.substr(start, at - start);
    if (!body.empty() && body.back() == '\n') body.pop_back();
    messages.emplace_back(out.substr(at + marker.size(), end - at - marker.size()), body);
    start = end + 1;
  }
  return messages;
}

}  // namespace kiv::testing
