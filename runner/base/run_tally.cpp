#include "runner/base/run_tally.hpp"

namespace runner {

void RunTally::record(TestResult result) {
  using Kind = TestOutcome::Kind;
  CompletedTest completed{std::move(result.desc), std::move(result.output)};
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
      completed.output += "note: " + result.outcome.message;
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
