#pragma once
// Which kiv the fixtures run, and what runs it: KIVTEST_KIV (a tool other
// than the one fixed at build time), KIVTEST_KIV_LAUNCHER (words put in
// front of every tool run, as valgrind or strace) and KIVTEST_LAUNCHER_STATUS
// (the exit status by which the launcher reports an error of its own).
// Read when a run starts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/environment.hpp"

namespace runner {

struct ToolSettings {
  // Absolute, as the kernel resolves it (never normalised: `link/..` stays);
  // none: the built-in tool.
  std::optional<std::filesystem::path> tool;
  std::vector<std::string> launcher;  // first word an absolute path; empty: none
  std::string launcher_text;          // the launcher as the variable gave it (shown_value())
  // A tool run that ends with this status fails its test (1 to 255).
  std::optional<int> launcher_status;
};

// Splits `text` into words as a POSIX shell does, without any expansion:
// blanks separate words; single quotes keep everything up to the next one;
// double quotes keep everything but a backslash before $ ` " \ or a line
// feed; a backslash outside quotes keeps the next character (and drops a
// line feed). Nothing, with `reason` set, when a quote is left open or a
// backslash ends the text.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text,
                                                          std::string& reason);

// Reads the three variables (an empty value counts as unset; the tool and
// the launcher are taken as bytes, whatever their encoding). A relative
// tool path is taken from `working_dir`, never looked up in PATH; the
// launcher's first word is looked up in the PATH of `env` unless it holds a
// slash. Without KIVTEST_LAUNCHER_STATUS, a launcher whose first word names
// `valgrind` gives the N of its last `--error-exitcode=N` word.
// Throws SettingError ("KIVTEST_KIV is `<value>`: <reason>") for a tool
// that is not an executable regular file or whose `#!` line names an
// interpreter that cannot run, a launcher with unbalanced quotes or whose
// program cannot be found or run, and a status that is not 1 to 255; and
// a status that a run of kiv ends with by itself (1 and 2, kiv's failure and
// usage error; 126 and 127, the shell's "cannot execute" and "not found";
// 128 and above, the shell's "killed by a signal"), given or read from
// valgrind's option: "... which kiv itself uses (...); choose one it never
// uses, such as 99".
ToolSettings tool_settings_from(const Environment& env, const std::filesystem::path& working_dir);

// Why the kernel cannot run the script at `path` through its `#!` line:
// "its first line names the interpreter `<path>`, which <reason>", with a
// note when the line ends in a carriage return. Nothing when the file has no
// such line or its interpreter is an executable file.
std::optional<std::string> unusable_interpreter(const std::filesystem::path& path);

}  // namespace runner
