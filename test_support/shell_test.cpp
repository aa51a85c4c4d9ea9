#include "test_support/shell.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test_support {
namespace {

// A quoted word reaches the command as the same bytes, whatever it holds.
TEST(ShellTest, AQuotedWordArrivesWhole) {
  for (const std::string& word : {std::string(""), std::string("it's"), std::string("a b\tc\n"),
                                  std::string("$HOME `x` \\ \"q\" *"), std::string("''")}) {
    const CommandResult result = run_shell("printf '%s' " + shell_quote(word));
    EXPECT_EQ(result.status, 0) << word;
    EXPECT_EQ(result.output, word);
  }
}

TEST(ShellTest, GivesTheExitStatusOrMinusOneForASignal) {
  EXPECT_EQ(run_shell("exit 3").status, 3);
  EXPECT_EQ(run_shell("kill -TERM $$").status, -1);
  EXPECT_TRUE(tool_available("sh"));
  EXPECT_FALSE(tool_available("no-such-tool-'x"));
}

}  // namespace
}  // namespace test_support
