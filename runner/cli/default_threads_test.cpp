/*
 * Checks three cases: a valid thread-count variable is returned as its number, each invalid form
 * throws FatalError naming the variable and its value, and an unset or non-UTF-8 value falls back
 * to available_processors().
 */
#include "runner/cli/default_threads.hpp"

#include <gtest/gtest.h>

#include "runner/base/fatal_error.hpp"

namespace runner {
namespace {

TEST(DefaultThreadCount, ReadsThePositiveIntegerVariable) {
  const std::pair<const char*, std::size_t> valid[] = {
      {"1", 1}, {"+4", 4}, {"0008", 8}, {"18446744073709551615", 18446744073709551615ULL}};
  for (const auto& [text, count] : valid) {
    MapEnvironment env;
    env.set("KIVTEST_THREADS", text);
    EXPECT_EQ(default_thread_count(env), count) << text;
  }
}

TEST(DefaultThreadCount, InvalidValueIsFatalAndNamesVariableAndValue) {
  // Zero, empty, a bare sign, a negative, surrounding blanks, non-digits, a decimal and one past
  // the 64-bit maximum are each refused.
  for (const char* text : {"0", "", "+", "-1", " 2", "2 ", "abc", "1.5", "18446744073709551616"}) {
    MapEnvironment env;
    env.set("KIVTEST_THREADS", text);
    try {
      default_thread_count(env);
      ADD_FAILURE() << "no error for `" << text << "`";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("KIVTEST_THREADS is `") + text + "`, should be a positive integer.");
    }
  }
}

TEST(DefaultThreadCount, UnsetOrNotUnicodeUsesTheProcessors) {
  const std::size_t processors = available_processors();
  ASSERT_GT(processors, 0u);
  EXPECT_EQ(default_thread_count(MapEnvironment()), processors);
  MapEnvironment not_unicode;
  // A value that is not UTF-8 counts as unset, so the processor count is used instead of raising
  // an error.
  not_unicode.set("KIVTEST_THREADS", "\xFF");
  EXPECT_EQ(default_thread_count(not_unicode), processors);
}

}  // namespace
}  // namespace runner
