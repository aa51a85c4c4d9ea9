/*
 * Well-formed marks vanish wherever they sit, including the fractional, '*' and '/' forms. Marks
 * without digits, without a closing '>', or with stray characters stay. In "$$<5>" only the second
 * '$' starts a mark.
 */
#include "runner/terminal/terminfo_padding.hpp"

#include <gtest/gtest.h>

namespace runner::terminal {
namespace {

TEST(TerminfoPaddingTest, RemovesWellFormedPaddingOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"\x1b[m$<2>", "\x1b[m"},
      {"$<5>\x1b[H$<10/>x$<3*>y$<2*/>", "\x1b[Hxy"},
      {"a$<1.5>b$<.5>c$<20.>d", "abcd"},
      {"$<>", "$<>"},
      {"$<x>", "$<x>"},
      {"$<5", "$<5"},
      {"$<5x>", "$<5x>"},
      {"$$<5>", "$"},
      {"cost $5", "cost $5"},
      {"$", "$"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_terminfo_padding(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace runner::terminal
