/*
 * Checks read_snapshot_settings on a RunSettings whose stress repetitions are preset. The cases
 * cover accepted values, how a relative folder is made absolute, and the refusal of update flags
 * other than 0 or 1.
 */
#include "runner/cli/snapshot_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runner/base/setting_error.hpp"

namespace runner {
namespace {

// Presetting stress.repetitions stands for an earlier stress read; 0 means no stress run.
RunSettings read_snapshots(const std::map<std::string, std::string>& vars,
                           std::size_t stress_repetitions = 0) {
  MapEnvironment env;
  for (const auto& [name, value] : vars) env.set(name, value);
  RunSettings settings;
  settings.stress.repetitions = stress_repetitions;
  read_snapshot_settings(env, settings);
  return settings;
}

TEST(SnapshotVariables, AcceptedValues) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::size_t stress;
    std::optional<std::filesystem::path> dir;
    bool update;
    bool merge;
  };
  // "/s" is already absolute, so it comes back unchanged. Only the case with update and 3
  // repetitions merges.
  const Case cases[] = {
      {{}, 0, std::nullopt, false, false},
      // Empty counts as unset; the flag alone does nothing.
      {{{"KIVTEST_SNAPSHOTS", ""}, {"KIVTEST_SNAPSHOTS_UPDATE", ""}},
       0,
       std::nullopt,
       false,
       false},
      {{{"KIVTEST_SNAPSHOTS_UPDATE", "1"}}, 0, std::nullopt, false, false},
      {{{"KIVTEST_SNAPSHOTS", "/s"}}, 0, "/s", false, false},
      {{{"KIVTEST_SNAPSHOTS", "/s"}, {"KIVTEST_SNAPSHOTS_UPDATE", "0"}}, 3, "/s", false, false},
      {{{"KIVTEST_SNAPSHOTS", "/s"}, {"KIVTEST_SNAPSHOTS_UPDATE", "1"}}, 0, "/s", true, false},
      // An update in a stress run marks what differed between repetitions.
      {{{"KIVTEST_SNAPSHOTS", "/s"}, {"KIVTEST_SNAPSHOTS_UPDATE", "1"}}, 3, "/s", true, true},
      // Bytes as given, not checked as UTF-8.
      {{{"KIVTEST_SNAPSHOTS", "/s\xff"}}, 0, "/s\xff", false, false},
  };
  for (const Case& c : cases) {
    // Printing the map labels each failure with its variables.
    SCOPED_TRACE(testing::PrintToString(c.vars));
    const FixtureSettings fixtures = read_snapshots(c.vars, c.stress).fixtures;
    EXPECT_EQ(fixtures.snapshots_dir, c.dir);
    EXPECT_EQ(fixtures.snapshots_update, c.update);
    EXPECT_EQ(fixtures.snapshots_merge_repetitions, c.merge);
  }
}

TEST(SnapshotVariables, RelativeFolderIsMadeAbsolute) {
  // A relative folder is joined to the current directory.
  const FixtureSettings fixtures = read_snapshots({{"KIVTEST_SNAPSHOTS", "snaps"}}).fixtures;
  ASSERT_TRUE(fixtures.snapshots_dir);
  EXPECT_EQ(*fixtures.snapshots_dir, std::filesystem::current_path() / "snaps");
}

TEST(SnapshotVariables, UpdateFlagOtherThanZeroOrOneIsRefused) {
  // "01" is refused: the flag is compared as exact text, not parsed as a number.
  for (const std::string value : {"2", "yes", "true", " 1", "01"}) {
    SCOPED_TRACE(value);
    try {
      read_snapshots({{"KIVTEST_SNAPSHOTS", "/s"}, {"KIVTEST_SNAPSHOTS_UPDATE", value}});
      ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()),
                "KIVTEST_SNAPSHOTS_UPDATE is `" + value +
                    "`: should be 1 (write the snapshots of the tests that pass anew) or 0");
    }
  }
}

}  // namespace
}  // namespace runner
