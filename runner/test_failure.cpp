/*
 * Ends a test as failed: writes the failure notice at the caller's location first, then throws
 * TestFailure carrying the message.
 */
#include "runner/test_failure.hpp"

#include "runner/failure_notice.hpp"

namespace runner {

void fail(std::string message, std::source_location where) {
  write_failure_notice(message, where);
  throw TestFailure(std::move(message));
}

}  // namespace runner
