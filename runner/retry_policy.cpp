/*
 * Decides what happens after each try of a test. settle() joins the try's worker; a failed try
 * with tries left is recorded and the test restarts, otherwise last_try() builds the final result.
 * last_try() moves the earlier failed tries into that result and marks a pass after failures as
 * flaky. report_cut_off_retries() ends tests stopped mid-retry with their last failed try.
 */
#include "runner/retry_policy.hpp"

#include <utility>

#include "runner/base/output_sink.hpp"

namespace runner {

std::optional<TestResult> RetryPolicy::settle(TestResult received) {
  Started& test = run_.tests[received.id];
  TestResult result = run_.joined(test.worker, std::move(received));
  // With 3 allowed tries and 2 already failed, 2 + 1 >= 3, so this failure is final; a stop signal
  // also ends retrying.
  if (!result.outcome.is_failure() || test.failed_tries.size() + 1 >= test.allowed_tries ||
      run_.channel->stop_signal() != 0) {
    return last_try(test, std::move(result));
  }
  // Copied, not moved: the test keeps its list for later tries.
  result.failed_tries = test.failed_tries;
  result.allowed_tries = test.allowed_tries;
  run_.writer.test_retrying(result);
  test.failed_tries.push_back({std::move(result.outcome), result.exec_time,
                               std::move(result.output), std::move(result.first_notice),
                               std::move(result.leaked)});
  run_.start_try(test);
  return std::nullopt;
}

TestResult RetryPolicy::last_try(Started& test, TestResult result) const {
  result.failed_tries = std::move(test.failed_tries);
  // A moved-from vector is unspecified, so it is emptied explicitly.
  test.failed_tries.clear();
  result.allowed_tries = test.allowed_tries;
  if (!result.failed_tries.empty() && result.outcome.kind == TestOutcome::Kind::kPassed) {
    result.flaky = true;
    if (run_.options.run.flaky_fails) {
      result.outcome =
          TestOutcome::failed_with(flaky_note(result.try_number(), result.allowed_tries));
    }
  }
  return result;
}

std::exception_ptr RetryPolicy::report_cut_off_retries() {
  std::exception_ptr first_error;
  for (const TestId id : run_.start_order) {
    Started& test = run_.tests[id];
    if (!test.running || test.failed_tries.empty()) continue;
    test.running = false;
    // Popped so the final outcome is not also listed among the earlier tries.
    FailedTry last = std::move(test.failed_tries.back());
    test.failed_tries.pop_back();
    TestResult result;
    result.id = id;
    result.desc = test.queued->entry.desc;
    result.outcome = std::move(last.outcome);
    result.exec_time = last.exec_time;
    result.output = std::move(last.output);
    result.first_notice = std::move(last.first_notice);
    try {
      run_.finish(last_try(test, std::move(result)));
    } catch (const IoError&) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  return first_error;
}

}  // namespace runner
