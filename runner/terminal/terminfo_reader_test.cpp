/*
 * Round-trips descriptions through compile_terminfo and parse_terminfo in both number widths.
 * Absent and cancelled values, and bytes past the standard sections, must be dropped. Every
 * truncation of a valid file, hand-corrupted headers and strings, and bad files on disk must each
 * yield an error message instead of a description. When the system tic is installed, files it
 * writes in both formats are parsed as well.
 */
#include "runner/terminal/terminfo_reader.hpp"

#include <gtest/gtest.h>

#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

using testing::compile_terminfo;
using testing::read_file;
using testing::run_shell;
using testing::shell_quote;
using testing::TempDir;
using testing::tool_available;
using testing::write_file;

// The three names must come back in this order after splitting on '|'. pairs is 32767, the largest
// value a signed 16-bit number holds.
TerminfoDescription sample_description() {
  TerminfoDescription d;
  d.names = {"kivtest", "kivtest-alias", "test terminal for the reader"};
  d.booleans = {{"am", true}, {"xenl", true}, {"bce", true}};
  d.numbers = {{"cols", 80}, {"colors", 256}, {"pairs", 32767}};
  d.strings = {{"sgr0", "\x1b[m"},
               {"setaf", "\x1b[38;5;%p1%dm"},
               {"op", "\x1b[39;49m"},
               {"kf63", "\x1bO63~"}};
  return d;
}

void expect_same(const TerminfoDescription& actual, const TerminfoDescription& expected) {
  EXPECT_EQ(actual.names, expected.names);
  EXPECT_EQ(actual.booleans, expected.booleans);
  EXPECT_EQ(actual.numbers, expected.numbers);
  EXPECT_EQ(actual.strings, expected.strings);
}

TEST(TerminfoReaderTest, ReadsBothFormats) {
  for (const bool wide : {false, true}) {
    TerminfoDescription expected = sample_description();
    // 0x1000000 does not fit in 16 bits, so only the 32-bit number path can return it.
    if (wide) expected.numbers["colors"] = 0x1000000;
    const TerminfoReadResult read = parse_terminfo(compile_terminfo(expected, wide));
    ASSERT_TRUE(read.description) << read.error;
    expect_same(*read.description, expected);
  }
}

TEST(TerminfoReaderTest, AbsentAndCancelledCapabilitiesAreNotStored) {
  TerminfoDescription d = sample_description();
  // Negative numbers and a false boolean go into the compiled input but must be missing after the
  // round trip.
  d.numbers["lines"] = -2;   // cancelled
  d.numbers["it"] = -1;      // absent
  d.booleans["km"] = false;  // absent
  const TerminfoReadResult read = parse_terminfo(compile_terminfo(d));
  ASSERT_TRUE(read.description) << read.error;
  EXPECT_FALSE(read.description->number("lines"));
  EXPECT_FALSE(read.description->number("it"));
  EXPECT_FALSE(read.description->has_flag("km"));
  EXPECT_TRUE(read.description->has_flag("am"));
  EXPECT_EQ(read.description->number("cols"), 80);
}

TEST(TerminfoReaderTest, IgnoresCapabilitiesBeyondTheStandardOnesAndTrailingBytes) {
  std::string bytes = compile_terminfo(sample_description());
  // The length is given explicitly because the bytes contain NULs. They follow the standard
  // sections and must leave the result unchanged.
  bytes += std::string("\x02\x00\x01\x00\x00\x00garbage of an extended section", 36);
  const TerminfoReadResult read = parse_terminfo(bytes);
  ASSERT_TRUE(read.description) << read.error;
  expect_same(*read.description, sample_description());
}

TEST(TerminfoReaderTest, EveryTruncationIsAnErrorNotACrash) {
  const std::string bytes = compile_terminfo(sample_description(), true);
  // Every prefix of a valid wide file, from empty to one byte short, must fail with a message.
  // This holds only because every byte of the file is needed.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const TerminfoReadResult read = parse_terminfo(std::string_view(bytes).substr(0, size));
    EXPECT_FALSE(read.description) << "accepted " << size << " of " << bytes.size() << " bytes";
    EXPECT_FALSE(read.error.empty());
  }
}

TEST(TerminfoReaderTest, RejectsMalformedHeadersAndStrings) {
  const std::string good = compile_terminfo(sample_description());
  auto with_byte = [&](std::size_t offset, char value) {
    std::string bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  struct Case {
    std::string bytes;
    std::string_view message;
  };
  // Reads 16-bit little-endian header word i, counting the magic as word 0. Word 4 is the string
  // count and word 5 is the string table size.
  auto header_field = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(good[2 * i]) |
                                    (static_cast<unsigned char>(good[2 * i + 1]) << 8));
  };
  // These positions assume the string table ends the file, with the offsets directly before it.
  const std::size_t table_start = good.size() - header_field(5);
  const std::size_t offsets_start = table_start - 2 * header_field(4);
  std::string unterminated = good;
  // The last byte ends the last string. Replacing it with 'x' leaves that string without a NUL
  // inside the table.
  unterminated.back() = 'x';
  // The first string offset (cbt, absent) now points past the table.
  std::string bad_offset = good;
  bad_offset[offsets_start] = 100;
  bad_offset[offsets_start + 1] = 0;
  // Byte 3 is the high byte of names_size, so 0x80 there makes it negative. Changing byte 0 breaks
  // the magic.
  const Case cases[] = {
      {"", "too short"},
      {with_byte(0, 0x1b), "bad magic"},
      {with_byte(3, static_cast<char>(0x80)), "negative section size"},
      {std::string("\x1a\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12), "empty names"},
      {std::string("\x1a\x01\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                   "abc",
                   15),
       "names section is not terminated"},
      {unterminated, "not terminated"},
      {bad_offset, "outside the string table"},
  };
  for (const Case& c : cases) {
    const TerminfoReadResult read = parse_terminfo(c.bytes);
    EXPECT_FALSE(read.description);
    EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
  }
}

// rfind at position 0 checks that the junk error starts with the path. The huge file is one byte
// over kMaxTerminfoFileSize.
TEST(TerminfoReaderTest, FileErrorsNameTheFile) {
  TempDir dir;
  const TerminfoReadResult missing = read_terminfo_file(dir.path() / "none");
  EXPECT_EQ(missing.error, "cannot open " + (dir.path() / "none").string());

  write_file(dir.path() / "junk", "not a description");
  const TerminfoReadResult junk = read_terminfo_file(dir.path() / "junk");
  EXPECT_EQ(junk.error.rfind((dir.path() / "junk").string() + ": bad magic", 0), 0u) << junk.error;

  write_file(dir.path() / "huge", std::string(kMaxTerminfoFileSize + 1, 'x'));
  const TerminfoReadResult huge = read_terminfo_file(dir.path() / "huge");
  EXPECT_NE(huge.error.find("too large"), std::string::npos) << huge.error;
}

// Compiles `source` with the system's tic (extended capabilities on) and
// returns the compiled file's bytes.
std::string tic_compile(const TempDir& dir, const std::string& source, const std::string& name) {
  write_file(dir.path() / "source.ti", source);
  const auto result = run_shell("tic -x -o " + shell_quote(dir.path().string()) + " " +
                                shell_quote((dir.path() / "source.ti").string()) + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  return read_file(dir.path() / name.substr(0, 1) / name);
}

// The source uses numbers above 32767, and the test requires tic to have written the 32-bit
// format. The extended Tc and Smulx must not disturb parsing.
TEST(TerminfoReaderTest, ReadsTheWideFormatThatTicWrites) {
  if (!tool_available("tic")) GTEST_SKIP() << "tic is not installed";
  TempDir dir;
  const std::string bytes =
      tic_compile(dir,
                  "kivwide|wide numbers,\n"
                  "\tam, Tc,\n"
                  "\tcolors#0x1000000, pairs#65536, cols#80,\n"
                  "\tsetaf=\\E[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
                  "%p1%{255}%&%dm,\n"
                  "\tsetab=\\E[48;5;%p1%dm, sgr0=\\E[m, Smulx=\\E[4:%p1%dm,\n",
                  "kivwide");
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), std::string("\x1e\x02")) << "tic did not write magic 01036";
  const TerminfoReadResult read = parse_terminfo(bytes);
  ASSERT_TRUE(read.description) << read.error;
  const TerminfoDescription& d = *read.description;
  EXPECT_EQ(d.names, (std::vector<std::string>{"kivwide", "wide numbers"}));
  EXPECT_EQ(d.number("colors"), 0x1000000);
  EXPECT_EQ(d.number("pairs"), 65536);
  EXPECT_EQ(d.number("cols"), 80);
  EXPECT_TRUE(d.has_flag("am"));
  ASSERT_NE(d.string("sgr0"), nullptr);
  EXPECT_EQ(*d.string("sgr0"), "\x1b[m");
  ASSERT_NE(d.string("setab"), nullptr);
  EXPECT_EQ(*d.string("setab"), "\x1b[48;5;%p1%dm");
}

// Only small numbers appear here, so the legacy format is expected, followed by an extended
// section for Tc, U8, Smulx and Ss that the parser must skip.
TEST(TerminfoReaderTest, ReadsTheLegacyFormatThatTicWritesWithExtendedCapabilities) {
  if (!tool_available("tic")) GTEST_SKIP() << "tic is not installed";
  TempDir dir;
  const std::string bytes = tic_compile(dir,
                                        "kivlegacy|legacy numbers,\n"
                                        "\tTc, colors#8, U8#1,\n"
                                        "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
                                        "\tSmulx=\\E[4:%p1%dm, Ss=\\E[%p1%d q,\n",
                                        "kivlegacy");
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), std::string("\x1a\x01")) << "tic did not write magic 0432";
  const TerminfoReadResult read = parse_terminfo(bytes);
  ASSERT_TRUE(read.description) << read.error;
  EXPECT_EQ(read.description->number("colors"), 8);
  ASSERT_NE(read.description->string("setaf"), nullptr);
  EXPECT_EQ(*read.description->string("setaf"), "\x1b[3%p1%dm");
}

}  // namespace
}  // namespace runner::terminal
