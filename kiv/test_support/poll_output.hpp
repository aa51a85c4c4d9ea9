#pragma once
// Reading what a poll printed: each message's body followed by its
// "__REPLY_TO__:<sender>" line.

#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

// (sender, body) pairs of poll output, in the order printed; bodies lose
// their final newline. A trailing reply line without its line feed is left out.
std::vector<std::pair<std::string, std::string>> messages_in(const std::string& out);

}  // namespace kiv::testing
