#pragma once
// A run-time setting that names something unusable (a tool that is not an
// executable file, a launcher that cannot be found). The entry writes
// "error: <what()>" on standard error and ends with status 101, before any
// test and any report output.

#include <stdexcept>

namespace runner {

class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace runner
