#pragma once
// A fatal runner error (impossible environment value, refused thread
// creation, ...). The entry catches it, writes a failure notice from the
// coordinating thread and ends with status 101.

#include <source_location>
#include <stdexcept>
#include <string>

namespace runner {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message,
                      std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

}  // namespace runner
