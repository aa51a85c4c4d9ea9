/*
 * Interprets a raw wait status: a normal exit gives its code, a signal gives -1, and describe
 * falls back to the raw number otherwise.
 */
#include "process/exit_info.hpp"

#include <sys/wait.h>

namespace process {

bool ExitInfo::exited() const { return WIFEXITED(wait_status); }

int ExitInfo::code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }

std::string ExitInfo::describe() const {
  if (exited()) return "status " + std::to_string(code());
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "wait status " + std::to_string(wait_status);
}

}  // namespace process
