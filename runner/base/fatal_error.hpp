#pragma once
// A fatal runner error (impossible environment value, refused thread
// creation, ...). The entry catches it, writes a failure notice from the
// coordinating thread and ends with status 101.

#include <stdexcept>
#include <string>

#include "runner/base/source_location.hpp"

namespace runner {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message,
                      runner::SourceLocation where = runner::SourceLocation::current())
      : std::runtime_error(message), where_(where) {}
  const runner::SourceLocation& where() const { return where_; }

 private:
  runner::SourceLocation where_;
};

}  // namespace runner
