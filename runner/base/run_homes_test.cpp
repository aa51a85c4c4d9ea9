#include "runner/base/run_homes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace runner {
namespace {

namespace fs = std::filesystem;

class RunHomes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "run-homes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    root_ = dir;
  }
  void TearDown() override {
    remove_run_homes_again();  // nothing noted stays for the next test
    fs::remove_all(root_);
  }
  fs::path root_;
};

// A home removed by its test and made again by what a tool left goes again,
// with what it holds; a home still gone and the folder's other entries are
// left as they are.
TEST_F(RunHomes, RemovesTheNotedHomesThatExistAgainAndNothingElse) {
  const fs::path remade = root_ / ".tmpAAAAAA";
  const fs::path gone = root_ / ".tmpBBBBBB";
  const fs::path other = root_ / ".tmpCCCCCC";
  for (const fs::path& home : {remade, gone, other}) fs::create_directory(home);
  note_run_home(remade);
  note_run_home(gone);
  fs::remove_all(remade);
  fs::remove_all(gone);
  fs::create_directories(remade / ".qel" / "late");
  std::ofstream(remade / ".qel" / "late" / "written") << "late\n";

  remove_run_homes_again();
  EXPECT_FALSE(fs::exists(remade));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(other));

  // Forgotten once removed: a later run's sweep leaves the path alone.
  fs::create_directory(remade);
  remove_run_homes_again();
  EXPECT_TRUE(fs::exists(remade));
}

// A forgotten home is no longer noted (nor removed again); the others are.
TEST_F(RunHomes, AForgottenHomeIsLeftOut) {
  const std::size_t before = run_homes_noted();
  const fs::path first = root_ / ".tmpAAAAAA";
  const fs::path second = root_ / ".tmpBBBBBB";
  note_run_home(first);
  note_run_home(second);
  forget_run_home(first);
  forget_run_home(root_ / ".tmpNEVERN");  // never noted: nothing happens
  EXPECT_EQ(run_homes_noted(), before + 1);
  for (const fs::path& home : {first, second}) fs::create_directory(home);
  remove_run_homes_again();
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(run_homes_noted(), 0u);
}

}  // namespace
}  // namespace runner
