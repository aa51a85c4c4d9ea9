#include "runner/base/test_outcome.hpp"

namespace runner {

std::string flaky_note(std::size_t passed_on, std::size_t allowed) {
  return "flaky: passed on try " + std::to_string(passed_on) + " of " + std::to_string(allowed);
}

std::string shown_output(const TestOutcome& outcome, std::string output) {
  if (outcome.kind == TestOutcome::Kind::kFailedWithMessage) output += "note: " + outcome.message;
  return output;
}

}  // namespace runner
