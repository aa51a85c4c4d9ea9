#include "runner/cli/snapshot_settings.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"

namespace runner {

void read_snapshot_settings(const Environment& env, RunSettings& settings) {
  const std::optional<std::string> update = env.get(env_names::kSnapshotsUpdate);
  if (update && !update->empty() && *update != "0" && *update != "1") {
    throw SettingError(std::string(env_names::kSnapshotsUpdate) + " is `" + *update +
                       "`: should be 1 (write the snapshots of the tests that pass anew) or 0");
  }
  const std::optional<std::string> dir = env.get_bytes(env_names::kSnapshots);
  if (!dir || dir->empty()) return;
  std::filesystem::path folder(*dir);
  std::error_code error;  // without a current directory it stays as given
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (!error) folder = std::move(absolute);
  settings.fixtures.snapshots_dir = std::move(folder);
  settings.fixtures.snapshots_update = update == "1";
  settings.fixtures.snapshots_merge_repetitions =
      settings.fixtures.snapshots_update && settings.stress.on();
}

}  // namespace runner
