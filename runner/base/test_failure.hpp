#pragma once
// Raising a test failure: the one exception type a failing check throws.

#include <exception>
#include <string>

#include "runner/base/source_location.hpp"

namespace runner {

class TestFailure : public std::exception {
 public:
  explicit TestFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Writes the failure notice for `message` at `where` into the calling
// thread's capture target (standard error without one) and throws
// TestFailure. Checks call it with their own caller's location.
[[noreturn]] void fail(std::string message,
                       runner::SourceLocation where = runner::SourceLocation::current());

}  // namespace runner
