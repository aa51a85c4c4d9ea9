#pragma once
// Helpers for the terminal tests: a temporary directory, a writer of
// compiled descriptions, and a way to run the system's terminfo tools.

#include <filesystem>
#include <string>
#include <string_view>

#include "runner/terminal/terminfo_description.hpp"
#include "test_support/shell.hpp"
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

// Running the system's tools, and quoting words for the shell.
using ::test_support::CommandResult;
using ::test_support::run_shell;
using ::test_support::shell_quote;
using ::test_support::tool_available;

// Makes control bytes visible, for failure messages.
std::string visible(std::string_view bytes);

}  // namespace runner::terminal::testing
