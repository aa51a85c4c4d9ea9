#include "runner/cli/run_settings.hpp"

#include <filesystem>
#include <limits>
#include <string>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/default_threads.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/leak_settings.hpp"
#include "runner/cli/parse_number.hpp"
#include "runner/cli/retry_settings.hpp"
#include "runner/cli/shard_settings.hpp"
#include "runner/cli/stress_settings.hpp"
#include "runner/cli/test_protocol_settings.hpp"
#include "runner/cli/tool_settings.hpp"

namespace runner {

std::size_t stack_size_from(const std::optional<std::string>& value) {
  // A sign is not part of a byte count; a bad value keeps the default.
  if (!value || value->empty() || value->front() == '+') return kDefaultStackSize;
  const auto parsed = parse_u64(*value);
  const auto* bytes = std::get_if<std::uint64_t>(&parsed);
  if (!bytes || *bytes > std::numeric_limits<std::size_t>::max()) return kDefaultStackSize;
  return static_cast<std::size_t>(*bytes);
}

FixtureSettings fixture_settings_from(const std::optional<std::string>& tool_timeout) {
  FixtureSettings settings;
  if (!tool_timeout) return settings;
  const std::optional<std::chrono::nanoseconds> limit = parse_positive_seconds(*tool_timeout);
  if (!limit) {
    throw FatalError(std::string(env_names::kToolTimeout) + " is `" + *tool_timeout +
                     "`, should be a positive number of seconds such as 30 or 0.5.");
  }
  settings.tool_timeout = *limit;
  settings.tool_timeout_text = *tool_timeout;
  return settings;
}

namespace {

// A report file variable's path; an empty value counts as unset.
std::optional<ReportFilePath> report_file(const Environment& env, std::string_view variable) {
  std::optional<std::string> path = env.get(variable);
  if (!path || path->empty()) return std::nullopt;
  return ReportFilePath{std::string(variable), std::move(*path)};
}

}  // namespace

RunSettings read_run_settings(const RunOptions& options, const Environment& env) {
  // In this order, so that the first invalid value met is the one reported.
  RunSettings settings;
  // The thread-count variable is not read when --test-threads is given.
  settings.thread_count = options.test_threads ? *options.test_threads : default_thread_count(env);
  settings.stack_size = stack_size_from(env.get(env_names::kMinStack));
  settings.fixtures = fixture_settings_from(env.get(env_names::kToolTimeout));
  ToolSettings tool = tool_settings_from(env, std::filesystem::current_path());
  settings.fixtures.tool = std::move(tool.tool);
  settings.fixtures.tool_launcher = std::move(tool.launcher);
  settings.fixtures.tool_launcher_text = std::move(tool.launcher_text);
  settings.fixtures.launcher_status = tool.launcher_status;
  settings.fixtures.transcript_in_output = env.get(env_names::kTranscript) == "1";
  settings.fixtures.leaks = leak_mode_from(env);
  const RetrySettings retry = retry_settings_from(env);
  settings.retries = retry.retries;
  settings.flaky_fails = retry.flaky_fails;
  settings.stress = stress_settings_from(env, retry.retries);
  settings.shard = shard_from_env(env);
  settings.report_files.junit = report_file(env, env_names::kJunitFile);
  if (!settings.report_files.junit) {
    settings.report_files.junit = report_file(env, env_names::kBazelJunitFile);
  }
  settings.report_files.json = report_file(env, env_names::kJsonFile);
  settings.github_annotations = env.get(env_names::kGithubActions) == "true";
  read_test_protocol_settings(env, settings);
  return settings;
}

}  // namespace runner
