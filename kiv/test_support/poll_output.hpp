#pragma once
// Reading what a poll printed: each message's body followed by its
// "__REPLY_TO__:<sender>" line.

#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

// (sender, body) pairs of poll output, in the order printed; bodies lose
// their final newline and the backslash that the poll put in front of body
// lines that look like the sender line. Only a line that begins with
// "__REPLY_TO__:" ends a message; a trailing one without its line feed is
// left out.
std::vector<std::pair<std::string, std::string>> messages_in(const std::string& out);

}  // namespace kiv::testing
