/*
 * Tests remove_tree on a tree of nested directories, files, a FIFO and a symlink, on a name that
 * is itself a link, and on a missing name. Where a link is involved, the test checks that the
 * content of the link's target survives.
 */
#include "kiv/remove_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv/test_support/temp_dir.hpp"

namespace kiv {
namespace {

using testing::path_exists;
using testing::TempDir;
using testing::write_file;

// The link points outside the tree, so following it would delete `keep` and the final check would
// fail.
TEST(RemoveTree, RemovesNestedEntriesButNeverFollowsSymlinks) {
  TempDir root;
  const std::string outside = root.path() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  write_file(outside + "/keep", "precious");

  const std::string tree = root.path() + "/tree";
  ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((tree + "/inbox").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((tree + "/inbox/deeper").c_str(), 0700), 0);
  write_file(tree + "/inbox/m1", "x");
  write_file(tree + "/inbox/deeper/m2", "y");
  write_file(tree + "/ready", "");
  // A FIFO is removed by unlinkat without being opened, so it cannot block the removal.
  ASSERT_EQ(::mkfifo((tree + "/wake").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);

  ASSERT_TRUE(remove_tree(AT_FDCWD, tree).is_ok());
  EXPECT_FALSE(path_exists(tree));
  EXPECT_EQ(testing::read_file(outside + "/keep"), "precious");
}

// Uses a real directory descriptor instead of AT_FDCWD, so the name is resolved relative to that
// directory.
TEST(RemoveTree, ANameThatIsALinkIsRemovedItselfRelativeToItsDirectory) {
  TempDir root;
  const std::string target = root.path() + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  write_file(target + "/keep", "precious");
  ASSERT_EQ(::symlink(target.c_str(), (root.path() + "/link").c_str()), 0);
  const int dir = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // The first unlinkat removes the link itself, so the target directory is never opened.
  EXPECT_TRUE(remove_tree(dir, "link").is_ok());
  ::close(dir);
  EXPECT_FALSE(path_exists(root.path() + "/link"));
  EXPECT_EQ(testing::read_file(target + "/keep"), "precious");
}

// ENOENT from the first unlink counts as success, so removing a tree that was never made is not an
// error.
TEST(RemoveTree, AMissingTreeIsAlreadyRemoved) {
  TempDir root;
  EXPECT_TRUE(remove_tree(AT_FDCWD, root.path() + "/never-made").is_ok());
}

}  // namespace
}  // namespace kiv
