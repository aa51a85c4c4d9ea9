/*
 * Renders words for a POSIX shell: a nonempty word of only safe characters stays bare, and
 * anything else, the empty word included, is single-quoted.
 */
#include "tests/record/shell_words.hpp"

namespace kiv_suite {

std::string shell_word(std::string_view word) {
  const bool plain =
      !word.empty() && word.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                           "_-+=./:,@%^") == std::string_view::npos;
  return plain ? std::string(word) : single_quoted(word);
}

std::string single_quoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // An embedded quote ends the quoting, adds an escaped quote and reopens it, so it's becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace kiv_suite
