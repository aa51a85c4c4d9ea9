#pragma once
// Words as a POSIX shell reads them back: how the transcript shows a
// command, and how the kept scripts hold recorded values as literals (read
// back the same by sh and by the suite's own splitting of a launcher).

#include <string>
#include <string_view>

namespace kiv_suite {

// `word` unchanged when no character needs quoting, else in single quotes.
std::string shell_word(std::string_view word);
// `word` in single quotes, whatever it holds.
std::string single_quoted(std::string_view word);

}  // namespace kiv_suite
