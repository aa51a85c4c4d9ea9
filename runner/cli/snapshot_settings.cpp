/*
 * Reads the snapshot update flag and folder from the environment. The folder is made absolute when
 * possible and stored in settings.fixtures with the flag and the decision to merge stress
 * repetitions.
 */
#include "runner/cli/snapshot_settings.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "runner/cli/env_names.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {

void read_snapshot_settings(const Environment& env, RunSettings& settings) {
  // The flag is read before the folder check, so a bad flag is refused even when no folder is set.
  // Without a folder, settings stay untouched and the flag has no effect.
  const bool update = flag_value(env, env_names::kSnapshotsUpdate,
                                 "write the snapshots of the tests that pass anew");
  const std::optional<std::string> dir = path_value(env, env_names::kSnapshots);
  if (!dir) return;
  std::filesystem::path folder(*dir);
  std::error_code error;  // without a current directory it stays as given
  // The error_code overload does not throw. On failure the relative path is kept.
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (!error) folder = std::move(absolute);
  settings.fixtures.snapshots_dir = std::move(folder);
  settings.fixtures.snapshots_update = update;
  // Merging needs both an update and a stress run, so settings.stress must already be filled in.
  settings.fixtures.snapshots_merge_repetitions =
      settings.fixtures.snapshots_update && settings.stress.on();
}

}  // namespace runner
