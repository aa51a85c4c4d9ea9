/*
 * Checks TempDir and the file helpers: two directories differ and start empty, removal takes
 * nested files along, bytes round-trip with truncation, and a failed write names its path.
 */
#include "test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace test_support {
namespace {

TEST(TempDirTest, IsAFreshDirectoryRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir first;
    TempDir second;
    kept = first.path();
    EXPECT_NE(first.path(), second.path());
    ASSERT_TRUE(std::filesystem::is_directory(first.path()));
    EXPECT_TRUE(std::filesystem::is_empty(first.path()));
    write_file(first.path() / "a" / "b" / "deep", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDirTest, WritesAndReadsWholeFilesByteForByte) {
  TempDir dir;
  // The explicit length of 11 keeps the embedded NUL and the tail after it in the string.
  const std::string bytes("line\r\n\0tail", 11);
  const std::filesystem::path file = dir.write_file("data", bytes);
  EXPECT_EQ(file, dir.path() / "data");
  EXPECT_EQ(read_file(file), bytes);
  write_file(file, "short");  // truncates
  EXPECT_EQ(read_file(file), "short");
  EXPECT_EQ(read_file(dir.path() / "missing"), "");
}

TEST(TempDirTest, AFileThatCannotBeWrittenThrowsNamingIt) {
  TempDir dir;
  write_file(dir.path() / "plain", "");
  try {
    // plain is a regular file, so it cannot be created as a parent directory and write_file must
    // throw.
    write_file(dir.path() / "plain" / "below", "x");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("plain"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace test_support
