/*
 * Checks each outcome's log word, the optional time suffix and the listing line against exact
 * strings.
 */
#include "runner/report/log_lines.hpp"

#include <gtest/gtest.h>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using testing::integration_test;
using testing::make_result;

TEST(LogLines, OneLinePerFinishedTest) {
  auto ignored = integration_test("skipped");
  ignored.ignore = true;
  auto ignored_with_message = ignored;
  ignored_with_message.ignore_message = "needs network";
  const auto t = integration_test("native_setup");
  struct Case {
    TestResult result;
    std::string line;
  };
  // Captured output never reaches the log. An ignore message follows "ignored:" ahead of the name.
  // 1234 ms prints as <1.234s> and 5.4 ms as <0.005s>, with three decimals.
  const Case cases[] = {
      {make_result(t, TestOutcome::passed()), "ok native_setup\n"},
      {make_result(t, TestOutcome::failed(), "output is not logged"), "failed native_setup\n"},
      {make_result(t, TestOutcome::failed_with("wrong marker")),
       "failed: wrong marker native_setup\n"},
      {make_result(ignored, TestOutcome::ignored()), "ignored skipped\n"},
      {make_result(ignored_with_message, TestOutcome::ignored()),
       "ignored: needs network skipped\n"},
      {make_result(t, TestOutcome::time_limit_failed()),
       "failed (time limit exceeded) native_setup\n"},
      {make_result(t, TestOutcome::passed(), "", milliseconds(1234)), "ok native_setup <1.234s>\n"},
      {make_result(t, TestOutcome::time_limit_failed(), "", std::chrono::nanoseconds(5'400'000)),
       "failed (time limit exceeded) native_setup <0.005s>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line(c.result), c.line);
}

TEST(LogLines, ListedTest) {
  // The kind is copied as given, so the word benchmark appears unchanged.
  EXPECT_EQ(listing_log_line("test", "native_setup"), "test native_setup\n");
  EXPECT_EQ(listing_log_line("benchmark", "b"), "benchmark b\n");
}

}  // namespace
}  // namespace runner::report
