/*
 * Counts a finished test's leaks first, then files it by outcome into RunTally's counters and
 * lists. A stress test takes its own path through stress_completed, which moves the descriptor out
 * and keeps only the shown outputs of its first failed repetitions.
 */
#include "runner/base/run_tally.hpp"

#include <utility>

namespace runner {

namespace {

// A stress run's test: the shown outputs of its kept failed repetitions,
// under their numbers.
CompletedTest stress_completed(TestResult& result) {
  StressRecord& stress = *result.stress;
  CompletedTest completed{std::move(result.desc), {}, {}, 1};
  completed.repetitions_run = stress.repetitions;
  // Failures beyond those kept: 7 failed with 3 kept gives 4 left out.
  completed.failed_left_out = stress.failed - stress.first_failed.size();
  for (FailedRepetition& failed : stress.first_failed) {
    completed.repetitions.push_back(failed.repetition);
    completed.tries.push_back(
        shown_output(failed.failure.outcome, std::move(failed.failure.output)));
  }
  return completed;
}

}  // namespace

void RunTally::record(TestResult result) {
  using Kind = TestOutcome::Kind;
  if (result.stress) {
    leaked += result.stress->leaked;
  } else {
    // Each try counts once if it leaked anything, so two leaking failed tries and a clean passing
    // try add 2.
    leaked += result.leaked.empty() ? 0 : 1;
    for (const FailedTry& earlier : result.failed_tries) leaked += earlier.leaked.empty() ? 0 : 1;
  }
  if (result.stress) {
    // The stress totals are the coordinator's: it counts each repetition.
    const bool failed_any = result.outcome.is_failure();
    CompletedTest completed = stress_completed(result);
    if (failed_any) {
      ++failed;
      failed_list.push_back(std::move(completed));
    } else {
      ++passed;
      // A passed stress test is kept only under show_output, as for any passed test.
      if (show_output) passed_list.push_back(std::move(completed));
    }
    return;
  }
  std::vector<std::string> tries;
  tries.reserve(result.failed_tries.size());
  for (FailedTry& earlier : result.failed_tries) {
    tries.push_back(shown_output(earlier.outcome, std::move(earlier.output)));
  }
  if (result.flaky) {
    ++flaky;
    const std::size_t earlier = tries.size();
    // The descriptor is copied here, not moved, because `completed` below still needs it.
    flaky_list.push_back({result.desc, {}, std::move(tries), result.allowed_tries});
    // Elsewhere only the try that passed shows, under its number.
    tries.assign(earlier, std::string());
  }
  CompletedTest completed{std::move(result.desc), std::move(result.output), std::move(tries),
                          result.allowed_tries};
  switch (result.outcome.kind) {
    case Kind::kPassed:
      ++passed;
      if (show_output) passed_list.push_back(std::move(completed));
      break;
    case Kind::kFailed:
      ++failed;
      failed_list.push_back(std::move(completed));
      break;
    case Kind::kFailedWithMessage:
      ++failed;
      completed.output = shown_output(result.outcome, std::move(completed.output));
      failed_list.push_back(std::move(completed));
      break;
    case Kind::kIgnored:
      ++ignored;
      ignored_list.push_back(std::move(completed));
      break;
    case Kind::kBench:
      ++measured;
      // Bench results go only to metrics, keyed by name, so a repeated name overwrites the earlier
      // summary.
      metrics[completed.desc.name] = result.outcome.bench;
      break;
    case Kind::kTimeLimitFailed:
      ++failed;
      time_failed_list.push_back(std::move(completed));
      break;
  }
}

}  // namespace runner
