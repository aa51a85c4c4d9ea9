#pragma once
// The retry policy of a run: a failed try with tries left is reported as
// retried and the test starts again from scratch; the last try's result
// carries the tries that failed before it, and a test that passed on a later
// try is flaky. After fail-fast, the tests cut off in a retry end with their
// last failed try.

#include <exception>
#include <optional>

#include "runner/base/test_outcome.hpp"
#include "runner/run_state.hpp"

namespace runner {

class RetryPolicy {
 public:
  using Started = RunState::Started;

  explicit RetryPolicy(RunState& run) : run_(run) {}

  // Joins the worker of a try that sent `received`. A failed try with tries
  // left, while the run has not been told to stop, is reported as retried
  // and the test starts again on the same slot: nothing is returned. Else
  // the test's result (last_try()).
  std::optional<TestResult> settle(TestResult received);

  // The result of a test's last try with the tries that failed before it. A
  // test that passed on a later try is flaky, and fails when flaky tests are
  // to fail the run.
  TestResult last_try(Started& test, TestResult result) const;

  // After fail-fast and the cleanups: a test still running in a retry has
  // been reported retried (and its failed try's home may be kept), so it
  // ends failed with its last failed try and the tries before it, in start
  // order. The others still running stay unreported. Returns the first
  // writer error; every such test is reported all the same.
  std::exception_ptr report_cut_off_retries();

 private:
  RunState& run_;
};

}  // namespace runner
