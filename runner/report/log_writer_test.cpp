#include "runner/report/log_writer.hpp"

#include <gtest/gtest.h>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::Recording;
using testing::recording_sink;

// The log judges a run as every other writer does: a run cut short by an
// output or fatal error fails even when no test failed.
TEST(LogWriter, JudgesTheRunByTheTallysVerdict) {
  struct Case {
    std::size_t failed;
    bool cut_short;
    bool passed;
  };
  const Case cases[] = {{0, false, true}, {1, false, false}, {0, true, false}, {2, true, false}};
  for (const auto& c : cases) {
    Recording rec;
    LogWriter writer(recording_sink(rec));
    RunTally tally;
    tally.failed = c.failed;
    tally.cut_short = c.cut_short;
    EXPECT_EQ(writer.run_finished(tally), c.passed)
        << "failed " << c.failed << ", cut short " << c.cut_short;
    EXPECT_EQ(writer.run_finished(tally), tally.succeeded());
  }
}

}  // namespace
}  // namespace runner::report
