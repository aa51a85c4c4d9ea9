#pragma once
// How a child ended, from its wait status.

#include <string>

namespace process {

struct ExitInfo {
  int wait_status = 0;

  bool exited() const;
  // The exit code, or -1 when the child ended without one (a signal).
  int code() const;
  bool success() const { return exited() && code() == 0; }
  // "status 3" or "signal 9", for messages.
  std::string describe() const;
};

}  // namespace process
