#include "runner/base/test_failure.hpp"

#include "runner/base/failure_notice.hpp"

namespace runner {

// Writes the notice first, then throws with the same message.
void fail(std::string message, runner::SourceLocation where) {
  write_failure_notice(message, where);
  throw TestFailure(std::move(message));
}

}  // namespace runner
