/*
 * Tests the option parser and help-row layout against a fixed declaration set that covers flags,
 * value and repeatable options, short-only and long-only names, and a two-byte short name. Each
 * successful parse is reduced to one summary string so that table cases can compare whole results,
 * and error cases compare the exact message. Declaration checks and help layout get their own
 * tests, covering the 24-column padding, the 54-character greedy wrap and counting characters
 * rather than bytes.
 */
#include "runner/cli/option_parser.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace runner {
namespace {

// A function-local static, so the span given to parse_options refers to storage that outlives
// every call.
const std::vector<OptionDecl>& decls() {
  static const std::vector<OptionDecl> kDecls = {
      {"h", "help", "", "Show help", OptionKind::kFlag},
      {"q", "quiet", "", "Less output", OptionKind::kFlag},
      {"", "exact", "", "Match exactly", OptionKind::kFlag},
      {"", "threads", "N", "Thread count", OptionKind::kValue},
      {"", "skip", "FILTER", "Skip tests", OptionKind::kRepeatable},
      {"Z", "", "FEATURE", "Enable a feature", OptionKind::kValue},
      {"v", "", "", "Verbose", OptionKind::kFlag},
      {"\xC3\xA9", "", "", "A non-ASCII short flag", OptionKind::kFlag},
  };
  return kDecls;
}

std::string comma_joined(const std::vector<std::string>& items) {
  std::string out;
  // The first item decides whether a comma goes before the next, so one empty value prints as
  // "[]", the same as none; the QueriesByEitherName test checks that case directly.
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Everything a parse found, as one line, so that a table can show it.
std::string summary(const ParsedOptions& p) {
  std::string out;
  // Flags appear in this fixed order rather than argument order, so "-v\xC3\xA9q" summarises as
  // "quiet v \xC3\xA9".
  for (const char* name : {"help", "quiet", "exact", "v", "\xC3\xA9"}) {
    if (p.given(name)) out += std::string(name) + " ";
  }
  for (const char* name : {"threads", "skip", "Z"}) {
    // given checks the count, so a value option given with an empty value still appears.
    if (p.given(name)) out += std::string(name) + "=[" + comma_joined(p.values(name)) + "] ";
  }
  return out + "free=[" + comma_joined(p.free()) + "]";
}

OptionParseResult parse_declared(const std::vector<std::string>& args) {
  return parse_options(decls(), args);
}

TEST(OptionParser, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Covers "--" handling, attached and separate values, values that look like options, and grouped
  // short flags, including a value option in the middle of a group.
  const Case cases[] = {
      {{}, "free=[]"},
      {{"a", "b"}, "free=[a,b]"},
      {{"-"}, "free=[-]"},
      {{"a", "--exact", "b"}, "exact free=[a,b]"},
      {{"--", "--exact", "-h", "--"}, "free=[--exact,-h,--]"},
      {{"x", "--", "y"}, "free=[x,y]"},
      {{"--threads", "4"}, "threads=[4] free=[]"},
      {{"--threads=4"}, "threads=[4] free=[]"},
      {{"--threads="}, "threads=[] free=[]"},  // one empty value; checked below
      {{"--threads=a=b"}, "threads=[a=b] free=[]"},
      {{"--threads", "-h"}, "threads=[-h] free=[]"},
      {{"--threads", "--"}, "threads=[--] free=[]"},
      {{"--skip", "a", "--skip=b", "--skip", "a"}, "skip=[a,b,a] free=[]"},
      {{"-Zvalue"}, "Z=[value] free=[]"},
      {{"-Z", "value"}, "Z=[value] free=[]"},
      {{"-Z", "-q"}, "Z=[-q] free=[]"},
      {{"-qZvalue"}, "quiet Z=[value] free=[]"},
      {{"-Zqh"}, "Z=[qh] free=[]"},
      {{"-qh"}, "help quiet free=[]"},
      {{"-qv", "x"}, "quiet v free=[x]"},
      {{"--h"}, "help free=[]"},
      {{"--q"}, "quiet free=[]"},
      {{"--Z=x"}, "Z=[x] free=[]"},
      {{"--Z", "x"}, "Z=[x] free=[]"},
      {{"-\xC3\xA9"}, "\xC3\xA9 free=[]"},
      {{"-v\xC3\xA9q"}, "quiet v \xC3\xA9 free=[]"},
  };
  for (const auto& c : cases) {
    const auto result = parse_declared(c.args);
    const auto* p = std::get_if<ParsedOptions>(&result);
    // The streamed message is built only when the assertion fails, so std::get<OptionError> runs
    // only on a rejected result.
    ASSERT_NE(p, nullptr) << testing::PrintToString(c.args) << " failed with "
                          << std::get<OptionError>(result).message;
    EXPECT_EQ(summary(*p), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(OptionParser, ErrorsNameTheOptionAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Names appear without their dashes: "---" yields '-', "--=1" the empty name, and "--h=1" keeps
  // the 'h' that was typed.
  const Case cases[] = {
      {{"--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
      {{"--Exact"}, "Unrecognized option: 'Exact'"},
      {{"--exac"}, "Unrecognized option: 'exac'"},  // no abbreviations
      {{"--x"}, "Unrecognized option: 'x'"},
      {{"--=1"}, "Unrecognized option: ''"},
      {{"---"}, "Unrecognized option: '-'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"-qx"}, "Unrecognized option: 'x'"},
      {{"-\xC3\xB6"}, "Unrecognized option: '\xC3\xB6'"},
      {{"--exact=yes"}, "Option 'exact' does not take an argument"},
      {{"--exact="}, "Option 'exact' does not take an argument"},
      {{"--h=1"}, "Option 'h' does not take an argument"},
      {{"--threads"}, "Argument to option 'threads' missing"},
      {{"--Z"}, "Argument to option 'Z' missing"},
      {{"-Z"}, "Argument to option 'Z' missing"},
      {{"-qZ"}, "Argument to option 'Z' missing"},
      {{"--exact", "--exact"}, "Option 'exact' given more than once"},
      {{"-h", "--help"}, "Option 'help' given more than once"},
      {{"-hh"}, "Option 'help' given more than once"},
      {{"--threads=1", "--threads", "2"}, "Option 'threads' given more than once"},
      {{"-Za", "-Zb"}, "Option 'Z' given more than once"},
      // The leftmost syntax error wins, and comes before any repetition.
      {{"--exact", "--exact", "--bogus", "-x"}, "Unrecognized option: 'bogus'"},
      {{"-x", "--bogus"}, "Unrecognized option: 'x'"},
      // Repetitions are reported in declaration order, not argument order.
      {{"--exact", "--exact", "-h", "-h"}, "Option 'help' given more than once"},
  };
  for (const auto& c : cases) {
    const auto result = parse_declared(c.args);
    // Every case must be rejected with exactly this text; the parser stops at the first syntax
    // error, so one message is expected per case.
    const auto* error = std::get_if<OptionError>(&result);
    ASSERT_NE(error, nullptr) << testing::PrintToString(c.args) << " was accepted";
    EXPECT_EQ(error->message, c.message) << testing::PrintToString(c.args);
  }
}

TEST(OptionParser, QueriesByEitherName) {
  // "--threads=" gives threads one empty value; the two "--skip" occurrences check that order is
  // kept and that count follows occurrences.
  const auto result = parse_declared({"-q", "--threads=", "--skip", "b", "--skip", "a"});
  const auto& p = std::get<ParsedOptions>(result);
  EXPECT_TRUE(p.given("q"));
  EXPECT_TRUE(p.given("quiet"));
  EXPECT_FALSE(p.given("help"));
  EXPECT_EQ(p.count("skip"), 2u);
  EXPECT_EQ(p.value("skip"), "b");
  EXPECT_EQ(p.values("skip"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(p.value("threads"), "");  // given, with the empty value
  EXPECT_EQ(p.value("Z"), std::nullopt);
  // Asking for an undeclared name is a programming error, so it throws rather than returning
  // false; the cast discards the unused bool.
  EXPECT_THROW((void)p.given("nonexistent"), std::invalid_argument);
}

TEST(OptionParser, RejectsMalformedDeclarations) {
  // Each set breaks one rule of check_declarations: no name, a two-letter short name, a one-letter
  // long name, a repeated short name and a repeated long name.
  const std::vector<std::vector<OptionDecl>> bad = {
      {{"", "", "", "no name", OptionKind::kFlag}},
      {{"ab", "", "", "two-letter short name", OptionKind::kFlag}},
      {{"", "x", "", "one-letter long name", OptionKind::kFlag}},
      {{"a", "", "", "", OptionKind::kFlag}, {"a", "other", "", "", OptionKind::kFlag}},
      {{"", "same", "", "", OptionKind::kFlag}, {"", "same", "", "", OptionKind::kValue}},
  };
  for (const auto& d : bad) {
    // The empty argument vector becomes an empty span, so any throw comes from the declarations
    // alone.
    EXPECT_THROW(parse_options(d, std::vector<std::string>{}), std::invalid_argument);
    EXPECT_THROW(option_rows(d), std::invalid_argument);
  }
}

TEST(OptionRows, LayoutOfNamesHintAndPadding) {
  // With short names present every row starts at column 8 or uses "-X, "; "    -Z
  // unstable-options" is 23 wide and gets one blank, while "--test-threads n_threads" at 32 wraps.
  const std::vector<OptionDecl> d = {
      {"h", "help", "", "Display this message", OptionKind::kFlag},
      {"", "list", "", "List all tests", OptionKind::kFlag},
      {"", "include-ignored", "", "Run ignored and not ignored tests", OptionKind::kFlag},
      {"", "test-threads", "n_threads", "Number of threads", OptionKind::kValue},
      {"Z", "", "unstable-options", "Enable things", OptionKind::kValue},
      {"", "skip", "FILTER", "Skip", OptionKind::kRepeatable},
      {"", "flag-hint", "IGNORED", "A flag shows no hint", OptionKind::kFlag},
      {"x", "", "", "", OptionKind::kFlag},
  };
  const std::string pad24(24, ' ');
  // The last row, "    -x ", is 7 wide, so 17 padding blanks follow its own one, 18 in all, and no
  // description follows.
  EXPECT_EQ(option_rows(d),
            "    -h, --help          Display this message\n"
            "        --list          List all tests\n"
            "        --include-ignored \n" +
                pad24 + "Run ignored and not ignored tests\n" +
                "        --test-threads n_threads\n" + pad24 + "Number of threads\n" +
                "    -Z unstable-options Enable things\n"
                "        --skip FILTER   Skip\n"
                "        --flag-hint     A flag shows no hint\n"
                "    -x" +
                std::string(18, ' ') + "\n");
}

TEST(OptionRows, NoShortIndentWhenNoOptionHasAShortName) {
  const std::vector<OptionDecl> d = {
      {"", "list", "", "List", OptionKind::kFlag},
      {"", "color", "WHEN", "Colour", OptionKind::kValue},
  };
  // Without any short name, the long names come right after the four-blank indent with no reserved
  // slot.
  EXPECT_EQ(option_rows(d),
            "    --list              List\n"
            "    --color WHEN        Colour\n");
}

TEST(OptionRows, WrapsDescriptionsGreedilyAt54) {
  const std::string pad(24, ' ');
  const std::string w54(54, 'w');
  const std::string w60(60, 'L');
  struct Case {
    std::string description;
    std::string expected_text;  // after the 24-column name part
  };
  // Each expected text follows "    --name ", which is 11 wide and padded to 24.
  const Case cases[] = {
      // 47 characters, then " printing" would make 56.
      {"don't capture stdout/stderr of each task, allow printing directly",
       "don't capture stdout/stderr of each task, allow\n" + pad + "printing directly"},
      // Exactly 54 fits.
      {std::string(50, 'a') + " bbb", std::string(50, 'a') + " bbb"},
      {std::string(50, 'a') + " bbbb", std::string(50, 'a') + "\n" + pad + "bbbb"},
      {w54, w54},
      {"a " + w60 + " b", "a\n" + pad + w60 + "\n" + pad + "b"},
      // Trimmed; runs of blanks collapse; \r\n is a line end; empty lines vanish.
      {"  \n one   two\t three \r\n\r\n\nfour\n  ", "one two three\n" + pad + "four"},
      {"first:\nsecond line", "first:\n" + pad + "second line"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    const std::vector<OptionDecl> d = {{"", "name", "", c.description, OptionKind::kFlag}};
    EXPECT_EQ(option_rows(d), "    --name              " + c.expected_text + "\n")
        << "description: " << testing::PrintToString(c.description);
  }
}

TEST(OptionRows, CountsCharactersNotBytes) {
  // "é" is two bytes but one column.
  const std::vector<OptionDecl> d = {{"", "caf\xC3\xA9", "", "x", OptionKind::kFlag}};
  // "    --caf\xC3\xA9 " is 11 characters, so 13 padding blanks follow the row's own one, giving
  // 14.
  EXPECT_EQ(option_rows(d), "    --caf\xC3\xA9" + std::string(14, ' ') + "x\n");
}

}  // namespace
}  // namespace runner
