/*
 * Fills the shard status file, the premature-exit file, the temporary-homes folder and the
 * kept-homes folder of RunSettings. Files keep the path as given, while folders go through
 * folder_from and are made absolute. The temporary folder takes TEST_TMPDIR, else the first set
 * entry of kSystemTempDirs. Kept homes take KIVTEST_KEEP_HOMES, else TEST_UNDECLARED_OUTPUTS_DIR.
 */
#include "runner/cli/test_protocol_settings.hpp"

#include <string>
#include <system_error>

#include "runner/cli/env_names.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {
namespace {

// The suite's own folder is taken as bytes; the protocol's variables as text.
std::optional<std::filesystem::path> path_from(const Environment& env, std::string_view name) {
  // Only KIVTEST_KEEP_HOMES goes through path_value, which keeps bytes that are not UTF-8. Every
  // other name is read with env.get.
  const std::optional<std::string> value =
      name == env_names::kKeepHomes ? path_value(env, name) : env.get(name);
  // path_value already drops an empty value, but env.get does not, so an empty value is checked
  // here too.
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> folder_from(const Environment& env, std::string_view name) {
  std::optional<std::filesystem::path> folder = path_from(env, name);
  if (folder) {
    // If absolute() fails, the error code suppresses the exception and the relative path is kept.
    std::error_code error;  // without a current directory it stays as given
    std::filesystem::path absolute = std::filesystem::absolute(*folder, error);
    if (!error) folder = std::move(absolute);
  }
  return folder;
}

}  // namespace

void read_test_protocol_settings(const Environment& env, RunSettings& settings) {
  settings.shard_status_file = path_from(env, env_names::kBazelShardStatusFile);
  settings.premature_exit_file = path_from(env, env_names::kBazelPrematureExitFile);
  settings.fixtures.temp_dir = folder_from(env, env_names::kBazelTempDir);
  for (const std::string_view name : env_names::kSystemTempDirs) {
    // The check runs before each read, so when TEST_TMPDIR is set no system variable is looked at.
    // An empty entry yields nothing, and the next one is tried.
    if (settings.fixtures.temp_dir) break;
    settings.fixtures.temp_dir = folder_from(env, name);
  }
  settings.fixtures.keep_homes_dir = folder_from(env, env_names::kKeepHomes);
  // An empty KIVTEST_KEEP_HOMES is nothing here, so it falls back to the outputs folder as well.
  if (!settings.fixtures.keep_homes_dir) {
    settings.fixtures.keep_homes_dir = folder_from(env, env_names::kBazelOutputsDir);
  }
}

}  // namespace runner
