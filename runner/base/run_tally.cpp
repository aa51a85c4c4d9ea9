#include "runner/base/run_tally.hpp"

#include <utility>

namespace runner {

void RunTally::record(TestResult result) {
  using Kind = TestOutcome::Kind;
  std::vector<std::string> tries;
  tries.reserve(result.failed_tries.size());
  for (FailedTry& earlier : result.failed_tries) {
    tries.push_back(shown_output(earlier.outcome, std::move(earlier.output)));
  }
  if (result.flaky) {
    ++flaky;
    const std::size_t earlier = tries.size();
    flaky_list.push_back({result.desc, {}, std::move(tries), result.allowed_tries});
    // Elsewhere only the try that passed shows, under its number.
    tries.assign(earlier, std::string());
  }
  CompletedTest completed{std::move(result.desc), std::move(result.output), std::move(tries),
                          result.allowed_tries};
  switch (result.outcome.kind) {
    case Kind::kPassed:
      ++passed;
      passed_list.push_back(std::move(completed));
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
      metrics[completed.desc.name] = result.outcome.bench;
      break;
    case Kind::kTimeLimitFailed:
      ++failed;
      time_failed_list.push_back(std::move(completed));
      break;
  }
}

}  // namespace runner
