#pragma once
// The settings a run reads from environment variables when it starts (never
// for --help or --list): the one place where they are read and checked.
// Settings read while the command line is checked are in env_settings.hpp.

#include <optional>
#include <string>
#include <vector>

#include "runner/base/environment.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

// Reads and checks every run-time variable for the run `options` describe:
// thread count, stack size, the fixtures' settings (the tool timeout, then
// the tool, its launcher and the launcher's error status), the retries, the stress run, the
// behaviour snapshots, the shard, the report files and GitHub annotations. A new run-time setting
// is read here. Throws SettingError, naming the variable and its value, for a value of the suite's
// own variables that cannot be used (one that is not UTF-8 text first of all, see
// suite_values.hpp), and FatalError for one of the runner's shared variables (the thread count) or
// of Bazel's shards.
RunSettings read_run_settings(const RunOptions& options, const Environment& env);

// The stack size for worker threads from the stack variable's value: a
// decimal number of bytes (digits only), else the 2 MiB default.
std::size_t stack_size_from(const std::optional<std::string>& value);

// The tool-run limit from the timeout variable's value: a positive decimal
// number of seconds ("30", "0.5"); 30 s when unset or empty. Throws
// SettingError for anything else.
FixtureSettings fixture_settings_from(const std::optional<std::string>& tool_timeout);

// KIVTEST_RECORD_ENV's items, split at commas (empty ones skipped): each a
// variable name, or the beginning of one followed by `*` (`*` alone: every
// name). Throws SettingError naming an item that is neither.
std::vector<std::string> record_env_from(const std::optional<std::string>& value);

}  // namespace runner
