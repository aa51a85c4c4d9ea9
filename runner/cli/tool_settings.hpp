#pragma once
// Which kiv the fixtures run, and what runs it: KIVTEST_KIV (a tool other
// than the one fixed at build time) and KIVTEST_KIV_LAUNCHER (words put in
// front of every tool run, as valgrind or strace). Read when a run starts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/environment.hpp"

namespace runner {

struct ToolSettings {
  std::optional<std::filesystem::path> tool;  // absolute; none: the built-in tool
  std::vector<std::string> launcher;          // first word an absolute path; empty: none
};

// Splits `text` into words as a POSIX shell does, without any expansion:
// blanks separate words; single quotes keep everything up to the next one;
// double quotes keep everything but a backslash before $ ` " \ or a line
// feed; a backslash outside quotes keeps the next character (and drops a
// line feed). Nothing, with `reason` set, when a quote is left open or a
// backslash ends the text.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text,
                                                          std::string& reason);

// Reads both variables (an empty value counts as unset). A relative tool
// path is taken from `working_dir`, never looked up in PATH; the launcher's
// first word is looked up in the PATH of `env` unless it holds a slash.
// Throws SettingError ("KIVTEST_KIV is `<value>`: <reason>") for a tool
// that is not an executable regular file, a launcher with unbalanced
// quotes or whose program cannot be found.
ToolSettings tool_settings_from(const Environment& env, const std::filesystem::path& working_dir);

}  // namespace runner
