#pragma once
// Running a command line through /bin/sh from a test, and quoting words for
// it: what tests use to reach real programs (jq, xmllint, tic, a shell
// script under test).

#include <string>
#include <string_view>

namespace test_support {

struct CommandResult {
  int status = -1;     // exit status, or -1 when the command did not exit normally
  std::string output;  // standard output (standard error too when redirected)
};

// Runs `command` with /bin/sh and collects its standard output; standard
// error goes where the test's own goes unless the command redirects it.
CommandResult run_shell(const std::string& command);

// Whether `name` is a command the shell finds.
bool tool_available(std::string_view name);

// `text` as one single-quoted word for /bin/sh, whatever bytes it holds.
std::string shell_quote(std::string_view text);

}  // namespace test_support
