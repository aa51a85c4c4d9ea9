/*
 * Exercises read_test_protocol_settings through read_run_settings, using default RunOptions and a
 * MapEnvironment built from the given map. It checks that unset and empty values give nothing,
 * that absolute paths are kept unchanged and that relative folders resolve against current_path().
 * It also checks which variable wins when several are set.
 */
#include "runner/cli/test_protocol_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "runner/cli/run_settings.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

RunSettings read(const Vars& vars) { return read_run_settings(RunOptions{}, MapEnvironment(vars)); }

TEST(TestProtocolSettings, UnsetOrEmptyMeansNone) {
  // The first map sets nothing, and the second sets every variable to an empty value. Both must
  // give the same empty result.
  for (const Vars& vars : {Vars{}, Vars{{"TEST_SHARD_STATUS_FILE", ""},
                                        {"TEST_PREMATURE_EXIT_FILE", ""},
                                        {"TEST_TMPDIR", ""},
                                        {"TEST_UNDECLARED_OUTPUTS_DIR", ""},
                                        {"KIVTEST_KEEP_HOMES", ""}}}) {
    const RunSettings s = read(vars);
    EXPECT_EQ(s.shard_status_file, std::nullopt);
    EXPECT_EQ(s.premature_exit_file, std::nullopt);
    EXPECT_EQ(s.fixtures.temp_dir, std::nullopt);
    EXPECT_EQ(s.fixtures.keep_homes_dir, std::nullopt);
  }
}

TEST(TestProtocolSettings, BazelsFilesAndFolders) {
  const RunSettings s = read({{"TEST_SHARD_STATUS_FILE", "/out/shard"},
                              {"TEST_PREMATURE_EXIT_FILE", "/out/premature"},
                              {"TEST_TMPDIR", "/out/tmp"},
                              {"TEST_UNDECLARED_OUTPUTS_DIR", "/out/undeclared"}});
  // The file paths are given as absolute paths, so they come back unchanged.
  EXPECT_EQ(s.shard_status_file, fs::path("/out/shard"));
  EXPECT_EQ(s.premature_exit_file, fs::path("/out/premature"));
  EXPECT_EQ(s.fixtures.temp_dir, fs::path("/out/tmp"));
  EXPECT_EQ(s.fixtures.keep_homes_dir, fs::path("/out/undeclared"));
}

TEST(TestProtocolSettings, KeepHomesWinsOverBazelsOutputsAndFoldersBecomeAbsolute) {
  RunSettings s = read({{"KIVTEST_KEEP_HOMES", "kept"}, {"TEST_UNDECLARED_OUTPUTS_DIR", "/out"}});
  // The relative "kept" resolves to current_path()/kept, and it wins although
  // TEST_UNDECLARED_OUTPUTS_DIR is set.
  EXPECT_EQ(s.fixtures.keep_homes_dir, fs::current_path() / "kept");
  // An empty KIVTEST_KEEP_HOMES counts as unset, so the outputs folder "/out" is used.
  s = read({{"KIVTEST_KEEP_HOMES", ""}, {"TEST_UNDECLARED_OUTPUTS_DIR", "/out"}});
  EXPECT_EQ(s.fixtures.keep_homes_dir, fs::path("/out"));
  s = read({{"TEST_TMPDIR", "tmp"}});
  EXPECT_EQ(s.fixtures.temp_dir, fs::current_path() / "tmp");
}

// Homes go to Bazel's folder first, else to the system's temporary directory
// as the C++ library finds it; the fixtures never read the environment.
TEST(TestProtocolSettings, TemporaryHomesFolder) {
  // TEST_TMPDIR is taken first, and TMPDIR is never consulted.
  EXPECT_EQ(read({{"TEST_TMPDIR", "/bazel"}, {"TMPDIR", "/sys"}}).fixtures.temp_dir,
            fs::path("/bazel"));
  EXPECT_EQ(read({{"TEST_TMPDIR", ""}, {"TMPDIR", "/sys"}}).fixtures.temp_dir, fs::path("/sys"));
  // TMPDIR is empty, so the search moves on to TEMP, and its relative "rel" becomes
  // current_path()/rel.
  EXPECT_EQ(read({{"TMPDIR", ""}, {"TEMP", "rel"}}).fixtures.temp_dir, fs::current_path() / "rel");
  // With no variable set there is no folder at all.
  EXPECT_EQ(read({}).fixtures.temp_dir, std::nullopt);
}

}  // namespace
}  // namespace runner
