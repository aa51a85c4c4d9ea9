/*
 * Tests the directory search order for several environments, and the file lookup against temporary
 * directories filled with write_file. The lookup tests check the directory order, the
 * letter-before-hex order within a directory, the dependence on TERMINFO_DIRS, and the rejection
 * of names that are not a single path component.
 */
#include "runner/terminal/terminfo_database.hpp"

#include <gtest/gtest.h>

#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

using testing::TempDir;
using testing::write_file;
using Paths = std::vector<std::filesystem::path>;

TEST(TerminfoDatabaseTest, SearchOrderFollowsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    Paths expected;
  };
  // TERMINFO always comes first; HOME adds $HOME/.terminfo before the four system directories only
  // while TERMINFO_DIRS is unset.
  const Case cases[] = {
      {{}, {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}},
      {{{"HOME", "/home/u"}, {"TERMINFO", "/ti"}},
       {"/ti", "/home/u/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
        "/boot/system/data/terminfo"}},
      // TERMINFO_DIRS replaces the home and system directories; an empty
      // entry is the default directory.
      {{{"HOME", "/home/u"}, {"TERMINFO", "/ti"}, {"TERMINFO_DIRS", "/a::/b"}},
       {"/ti", "/a", "/usr/share/terminfo", "/b"}},
      {{{"TERMINFO_DIRS", ""}}, {"/usr/share/terminfo"}},
      {{{"TERMINFO_DIRS", "/a:"}}, {"/a", "/usr/share/terminfo"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminfo_search_dirs(MapEnvironment(c.vars)), c.expected);
  }
}

// "k" is byte 0x6b, so "6b" is the hex subdirectory for names starting with 'k'.
TEST(TerminfoDatabaseTest, FindsTheFirstExistingFileInLetterOrHexDirectories) {
  TempDir first;
  TempDir second;
  write_file(second.path() / "k" / "kivterm", "letter");
  write_file(second.path() / "6b" / "kivterm", "hex");
  write_file(first.path() / "6b" / "kivterm", "hex in the first directory");
  write_file(first.path() / "6b" / "kivhex", "hex only");
  // The nonexistent first entry is skipped because it is not a directory.
  MapEnvironment env(
      {{"TERMINFO_DIRS", "/nonexistent:" + first.path().string() + ":" + second.path().string()}});
  // A directory comes before the other; within one, the letter before hex.
  EXPECT_EQ(find_terminfo_file("kivterm", env), first.path() / "6b" / "kivterm");
  // A name found only under a hex subdirectory is still found.
  EXPECT_EQ(find_terminfo_file("kivhex", env), first.path() / "6b" / "kivhex");
  std::filesystem::remove(first.path() / "6b" / "kivterm");
  // With the first directory's file gone, the search falls through to the second directory, where
  // the letter subdirectory wins over its hex one.
  EXPECT_EQ(find_terminfo_file("kivterm", env), second.path() / "k" / "kivterm");
  EXPECT_EQ(find_terminfo_file("kivnone", env), std::nullopt);
}

TEST(TerminfoDatabaseTest, HomeTerminfoIsSearchedOnlyWithoutTerminfoDirs) {
  TempDir home;
  write_file(home.path() / ".terminfo" / "k" / "kivhome", "x");
  MapEnvironment env({{"HOME", home.path().string()}});
  EXPECT_EQ(find_terminfo_file("kivhome", env), home.path() / ".terminfo" / "k" / "kivhome");
  // Setting TERMINFO_DIRS drops $HOME/.terminfo from the search, so the same file is no longer
  // found.
  env.set("TERMINFO_DIRS", "/nonexistent");
  EXPECT_EQ(find_terminfo_file("kivhome", env), std::nullopt);
}

TEST(TerminfoDatabaseTest, NamesThatCouldLeaveTheDirectoryAreNotLookedUp) {
  TempDir dir;
  // Without the check, "../k/secret" would find dir/k/secret through
  // dir/x/./.., and "k/secret" would find dir/x/k/k/secret.
  write_file(dir.path() / "k" / "secret", "x");
  write_file(dir.path() / "x" / "k" / "k" / "secret", "x");
  // The empty TERMINFO_DIRS entry adds /usr/share/terminfo after dir/x.
  MapEnvironment env({{"TERMINFO", (dir.path() / "x").string()}, {"TERMINFO_DIRS", ""}});
  for (const std::string_view name : {"", ".", "..", "../k/secret", "k/secret"}) {
    EXPECT_EQ(find_terminfo_file(name, env), std::nullopt) << name;
  }
  // 513 bytes is one more than the longest name that is looked up.
  EXPECT_EQ(find_terminfo_file(std::string(513, 'k'), env), std::nullopt);
}

}  // namespace
}  // namespace runner::terminal
