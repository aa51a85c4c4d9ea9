/*
 * Checks every stress text function against literal strings, covering singular and plural words,
 * zero totals and the " and N more" tail. record_of builds a StressRecord whose kept failures
 * carry only their repetition numbers, with a plain failed outcome and empty output, because these
 * functions read nothing else from them.
 */
#include "runner/report/stress_text.hpp"

#include <gtest/gtest.h>

namespace runner::report {
namespace {

using std::chrono::milliseconds;

StressRecord record_of(std::size_t repetitions, std::size_t failed,
                       const std::vector<std::size_t>& kept_numbers) {
  StressRecord record;
  record.repetitions = repetitions;
  record.failed = failed;
  for (const std::size_t number : kept_numbers) {
    // Each kept failure gets a plain failure and empty fields, since only its repetition number is
    // printed.
    record.first_failed.push_back({number, FailedTry{TestOutcome::failed(), {}, "", {}}});
  }
  return record;
}

TEST(StressText, ResultNotes) {
  EXPECT_EQ(stress_result_note(record_of(500, 0, {})), "(500 of 500 passed)");
  EXPECT_EQ(stress_result_note(record_of(20, 1, {7})), "(1 of 20 failed: repetitions 7)");
  EXPECT_EQ(stress_result_note(record_of(500, 3, {17, 88, 143})),
            "(3 of 500 failed: repetitions 17, 88, 143)");
  // 12 failed with ten numbers kept, so the note ends with "and 2 more".
  EXPECT_EQ(stress_result_note(record_of(100, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
            "(12 of 100 failed: repetitions 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more)");
  EXPECT_EQ(stress_failure_message(record_of(500, 3, {1, 2, 3})), "failed 3 of 500 repetitions");
  // One repetition keeps the singular "repetition".
  EXPECT_EQ(stress_failure_message(record_of(1, 1, {1})), "failed 1 of 1 repetition");
}

TEST(StressText, SummaryProgressAndHeadings) {
  // The totals are given as repetitions, failed, tests: 500, 3, 1. 61234 ms shows as "61.2s", and
  // 3 / 500 shows as 0.6 %.
  EXPECT_EQ(stress_summary_text({500, 3, 1}, milliseconds(61234)),
            "; stress: 500 repetitions of 1 test in 61.2s, 3 failed (0.6 %)");
  // 50 ms is shown as "0.1s" at one decimal place.
  EXPECT_EQ(stress_summary_text({1, 0, 2}, milliseconds(50)),
            "; stress: 1 repetition of 2 tests in 0.1s, 0 failed (0.0 %)");
  // All zeros still give a well-formed line, with a share of "0.0 %".
  EXPECT_EQ(stress_summary_text({0, 0, 0}, milliseconds(0)),
            "; stress: 0 repetitions of 0 tests in 0.0s, 0 failed (0.0 %)");
  // The progress text truncates 38900 ms to "38s".
  EXPECT_EQ(stress_progress_text({312, 500, 2, milliseconds(38900)}),
            "stress: 312/500 repetitions, 2 failed, 38s");
  EXPECT_EQ(stress_progress_text({312, 0, 0, milliseconds(10000)}),
            "stress: 312 repetitions, 0 failed, 10s");
  EXPECT_EQ(repetition_heading(17, 500), " (repetition 17 of 500)");
  EXPECT_EQ(repetitions_left_out_line("t", 1), "1 more failed repetition of t is left out\n");
  EXPECT_EQ(repetitions_left_out_line("t", 5), "5 more failed repetitions of t are left out\n");
}

}  // namespace
}  // namespace runner::report
