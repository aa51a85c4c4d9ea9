/*
 * Gathers every run-time setting from the environment into RunSettings. The stack size, tool
 * timeout and record list are parsed here; the other topics come from their own readers.
 * read_run_settings calls them in a fixed order, so the first bad value met is the one reported.
 * Later readers depend on earlier results: the stress reader needs the retry count, and the
 * snapshot reader needs the stress plan already in settings.
 */
#include "runner/cli/run_settings.hpp"

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/setting_error.hpp"
#include "runner/cli/default_threads.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/leak_settings.hpp"
#include "runner/cli/parse_number.hpp"
#include "runner/cli/retry_settings.hpp"
#include "runner/cli/shard_settings.hpp"
#include "runner/cli/snapshot_settings.hpp"
#include "runner/cli/stress_settings.hpp"
#include "runner/cli/suite_values.hpp"
#include "runner/cli/test_protocol_settings.hpp"
#include "runner/cli/tool_settings.hpp"

namespace runner {

// Never throws: anything unusable keeps the default. For example, "0008" gives 8 and "12x" gives
// the default.
std::size_t stack_size_from(const std::optional<std::string>& value) {
  // A sign is not part of a byte count; a bad value keeps the default.
  if (!value || value->empty() || value->front() == '+') return kDefaultStackSize;
  const auto parsed = parse_u64(*value);
  const auto* bytes = std::get_if<std::uint64_t>(&parsed);
  // The check matters only where size_t is narrower than 64 bits.
  if (!bytes || *bytes > std::numeric_limits<std::size_t>::max()) return kDefaultStackSize;
  return static_cast<std::size_t>(*bytes);
}

FixtureSettings fixture_settings_from(const std::optional<std::string>& tool_timeout) {
  FixtureSettings settings;
  // Unset or empty keeps the FixtureSettings defaults, which the tests expect to be 30 s with the
  // text "30".
  if (!tool_timeout || tool_timeout->empty()) return settings;
  // An empty result means the text is not a usable positive number of seconds.
  const std::optional<std::chrono::nanoseconds> limit = parse_positive_seconds(*tool_timeout);
  if (!limit) {
    throw SettingError(std::string(env_names::kToolTimeout) + " is `" + shown_value(*tool_timeout) +
                       "`: should be a positive number of seconds such as 30 or 0.5");
  }
  settings.tool_timeout = *limit;
  // The text is kept as given (for example "007.250"), beside its parsed value of 7250 ms.
  settings.tool_timeout_text = *tool_timeout;
  return settings;
}

namespace {

// A variable name, or the beginning of one followed by `*`.
bool is_record_item(std::string_view item) {
  // Only one trailing star is removed. "*" alone becomes empty and passes both checks below. "A**"
  // keeps a star and is refused, and so is "KIV_*X", whose star is not last.
  if (item.ends_with('*')) {
    item.remove_suffix(1);
  } else if (item.empty()) {
    return false;
  }
  // A name may not begin with a digit, so "1B" is refused.
  if (!item.empty() && item.front() >= '0' && item.front() <= '9') return false;
  return item.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
         std::string_view::npos;
}

}  // namespace

std::vector<std::string> record_env_from(const std::optional<std::string>& value) {
  std::vector<std::string> items;
  if (!value) return items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value->find(',', start);
    // With no comma, npos as the length takes the rest of the string. For "A,,B" the items are
    // "A", "" and "B", and the empty one is skipped below.
    std::string item = value->substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty() && !is_record_item(item)) {
      throw SettingError(std::string(env_names::kRecordEnv) + " is `" + shown_value(*value) +
                         "`: `" + shown_value(item) +
                         "` is neither a variable name (letters, digits and _, not beginning with "
                         "a digit) nor the beginning of one followed by *");
    }
    if (!item.empty()) items.push_back(std::move(item));
    // A trailing comma leaves a last empty item, which is skipped before this return.
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

namespace {

// A report file variable's path; an empty value counts as unset. The
// suite's own are taken as bytes, Bazel's as text.
std::optional<ReportFilePath> report_file(const Environment& env, std::string_view variable) {
  // Bazel's JUnit path is taken as the raw value, with no text check. The suite's own report
  // variables go through path_value.
  std::optional<std::string> path =
      variable == env_names::kBazelJunitFile ? env.get(variable) : path_value(env, variable);
  if (!path || path->empty()) return std::nullopt;
  return ReportFilePath{std::string(variable), std::move(*path)};
}

}  // namespace

RunSettings read_run_settings(const RunOptions& options, const Environment& env) {
  // In this order, so that the first invalid value met is the one reported.
  RunSettings settings;
  // Checking every text value for UTF-8 first makes such a value the first refusal, ahead of any
  // other problem.
  refuse_text_not_utf8(env);
  // The thread-count variable is not read when --test-threads is given.
  settings.thread_count = options.test_threads ? *options.test_threads : default_thread_count(env);
  settings.stack_size = stack_size_from(env.get(env_names::kMinStack));
  settings.fixtures = fixture_settings_from(text_value(env, env_names::kToolTimeout));
  ToolSettings tool = tool_settings_from(env, std::filesystem::current_path());
  settings.fixtures.tool = std::move(tool.tool);
  settings.fixtures.tool_launcher = std::move(tool.launcher);
  settings.fixtures.tool_launcher_text = std::move(tool.launcher_text);
  settings.fixtures.launcher_status = tool.launcher_status;
  settings.fixtures.transcript_in_output =
      flag_value(env, env_names::kTranscript, "a failed test's transcript goes into its output");
  settings.fixtures.record_env = record_env_from(text_value(env, env_names::kRecordEnv));
  settings.fixtures.leaks = leak_mode_from(env);
  // Retries are read before stress, and the count is passed on so that the stress reader can
  // refuse a stress run with retries.
  const RetrySettings retry = retry_settings_from(env);
  settings.retries = retry.retries;
  settings.flaky_fails = retry.flaky_fails;
  settings.stress = stress_settings_from(env, retry.retries);
  // Must follow the stress reader, because the snapshot reader uses settings.stress to decide on
  // merging repetitions.
  read_snapshot_settings(env, settings);
  settings.shard = shard_from_env(env);
  settings.report_files.junit = report_file(env, env_names::kJunitFile);
  // The suite's JUnit variable wins. Bazel's is used only when the suite's is unset or empty.
  if (!settings.report_files.junit) {
    settings.report_files.junit = report_file(env, env_names::kBazelJunitFile);
  }
  settings.report_files.json = report_file(env, env_names::kJsonFile);
  // Only the exact text "true" turns annotations on.
  settings.github_annotations = env.get(env_names::kGithubActions) == "true";
  read_test_protocol_settings(env, settings);
  return settings;
}

}  // namespace runner
