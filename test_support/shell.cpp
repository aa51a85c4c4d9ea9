/*
 * Runs a command through popen, collects its standard output, and turns pclose's wait status into
 * an exit code; shell_quote makes one word of any text for such command lines.
 */
#include "test_support/shell.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

namespace test_support {

CommandResult run_shell(const std::string& command) {
  struct Closer {
    int* status;
    void operator()(std::FILE* pipe) const { *status = ::pclose(pipe); }
  };
  CommandResult result;
  int status = -1;
  {
    const std::unique_ptr<std::FILE, Closer> pipe(::popen(command.c_str(), "r"), Closer{&status});
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
      result.output.append(buffer.data(), n);
    }
  }
  // The closer sets status when the inner scope ends, so it is read only here; a failed popen or a
  // command killed by a signal leaves -1.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

bool tool_available(std::string_view name) {
  return run_shell("command -v " + shell_quote(name) + " >/dev/null 2>&1").status == 0;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace test_support
