/*
 * Builds the text that reports show for a result: the flaky note, output with a failure message
 * appended, and leak lines, with leaks gathered from every try.
 */
#include "runner/base/test_outcome.hpp"

namespace runner {

std::string flaky_note(std::size_t passed_on, std::size_t allowed) {
  return "flaky: passed on try " + std::to_string(passed_on) + " of " + std::to_string(allowed);
}

std::string shown_output(const TestOutcome& outcome, std::string output) {
  // The note follows the captured bytes directly, with no newline added between them.
  if (outcome.kind == TestOutcome::Kind::kFailedWithMessage) output += "note: " + outcome.message;
  return output;
}

std::vector<LeakedProcess> all_leaked(const TestResult& result) {
  std::vector<LeakedProcess> all;
  for (const FailedTry& earlier : result.failed_tries) {
    all.insert(all.end(), earlier.leaked.begin(), earlier.leaked.end());
  }
  all.insert(all.end(), result.leaked.begin(), result.leaked.end());
  return all;
}

std::string leaked_line(const LeakedProcess& process) {
  return "    leaked: pid " + std::to_string(process.pid) + " " + process.command +
         " (started by " + process.started_by + ")";
}

}  // namespace runner
