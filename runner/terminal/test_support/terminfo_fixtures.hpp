#pragma once
// Helpers for the terminal tests: a temporary directory, a writer of
// compiled descriptions, and a way to run the system's terminfo tools.

#include <filesystem>
#include <string>
#include <string_view>

#include "runner/terminal/terminfo_description.hpp"

namespace runner::terminal::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating the parent directories.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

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
