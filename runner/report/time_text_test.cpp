/*
 * Checks the rounding of exec_time_text and elapsed_text, including zero and values that round up
 * into the next unit.
 */
#include "runner/report/time_text.hpp"

#include <gtest/gtest.h>

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TimeText, ExecutionTimeHasThreeDecimals) {
  EXPECT_EQ(exec_time_text(nanoseconds(5'400'000)), "0.005s");
  EXPECT_EQ(exec_time_text(seconds(12)), "12.000s");
  EXPECT_EQ(exec_time_text(nanoseconds(0)), "0.000s");
  EXPECT_EQ(exec_time_text(milliseconds(1500)), "1.500s");
  // 999,999,999 ns is 0.999999999 s, which rounds to 1.000s at three decimals.
  EXPECT_EQ(exec_time_text(nanoseconds(999'999'999)), "1.000s");
  EXPECT_EQ(exec_time_text(seconds(3600)), "3600.000s");
}

TEST(TimeText, ElapsedTimeHasTwoDecimals) {
  EXPECT_EQ(elapsed_text(milliseconds(3214)), "3.21s");
  EXPECT_EQ(elapsed_text(nanoseconds(0)), "0.00s");
  EXPECT_EQ(elapsed_text(seconds(65)), "65.00s");
  // 7 ms rounds up to 0.01s rather than being cut to 0.00s.
  EXPECT_EQ(elapsed_text(milliseconds(7)), "0.01s");
}

}  // namespace
}  // namespace runner::report
