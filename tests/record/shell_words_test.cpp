/*
 * Checks that shell_word leaves safe words bare but quotes empty, spaced, quoted, dollar and
 * newline words, and that single_quoted quotes even plain ones.
 */
#include "tests/record/shell_words.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace kiv_suite {
namespace {

TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"setup", "setup"},   {"/tmp/.tmpAb1/x.qel", "/tmp/.tmpAb1/x.qel"},
      {"--once", "--once"}, {"two words", "'two words'"},
      {"", "''"},           {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"}, {"a\nb", "'a\nb'"},
  };
  for (const auto& [word, shown] : cases) EXPECT_EQ(shell_word(word), shown) << word;
}

TEST(SingleQuoted, QuotesEveryWordEvenAPlainOne) {
  // Each of the two quotes in '' becomes '\'' inside the outer pair of quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"setup", "'setup'"}, {"", "''"}, {"it's", "'it'\\''s'"}, {"''", "''\\'''\\'''"}};
  for (const auto& [word, quoted] : cases) EXPECT_EQ(single_quoted(word), quoted) << word;
}

}  // namespace
}  // namespace kiv_suite
