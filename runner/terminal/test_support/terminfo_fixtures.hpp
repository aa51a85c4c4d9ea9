#pragma once
// Helpers for the terminal tests: a temporary directory, a writer of
// compiled descriptions, and a way to run the system's terminfo tools.

#include <filesystem>
#include <string>
#include <string_view>

#include "runner/terminal/terminfo_description.hpp"
#include "test_support/temp_dir.hpp"

namespace runner::terminal::testing {

// The one temporary directory of the unit tests, and its file helpers
// (write_file creates the parent directories).
using ::test_support::read_file;
using ::test_support::TempDir;
using ::test_support::write_file;

// Compiles `description` into the term(5) format, legacy or with 32-bit
// numbers. Capabilities must carry standard names.
std::string compile_terminfo(const TerminfoDescription& description, bool wide_numbers = false);

struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs `command` through /bin/sh and collects its standard output.
CommandResult run_shell(const std::string& command);
bool have_tool(std::string_view name);

// Quotes `text` as one word for /bin/sh.
std::string shell_quote(std::string_view text);

// Makes control bytes visible, for failure messages.
std::string visible(std::string_view bytes);

}  // namespace runner::terminal::testing
