/*
 * Tests TerminfoTerminal against small hand-built descriptions whose setaf, setab and sgr0 strings
 * are readable markers, so each expected output shows which capability was written and with which
 * parameter. with_colours builds the base description, and each test edits a copy of it before
 * building a fresh terminal over a StringSink. The cases cover how colour numbers are mapped, the
 * need for "colors", setaf and setab together, the sgr0/sgr/op order of reset, padding removal,
 * the builtin mintty description, and IoError on expansion or sink failure.
 */
#include "runner/terminal/terminfo_terminal.hpp"

#include <gtest/gtest.h>

#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

using testing::visible;

// The markers show the expanded parameter: setaf with 2 writes "<fg 2>"; `colours` goes into
// "colors" unchecked, so zero and huge counts can be tested.
TerminfoDescription with_colours(std::int32_t colours) {
  TerminfoDescription d;
  d.names = {"kivtest"};
  d.numbers = {{"colors", colours}};
  d.strings = {{"setaf", "<fg %p1%d>"}, {"setab", "<bg %p1%d>"}, {"sgr0", "<sgr0>"}};
  return d;
}

// A fresh terminal per call, so no expansion variables carry over from one case to the next.
std::string colour_output(const TerminfoDescription& description, std::uint32_t colour) {
  StringSink sink;
  TerminfoTerminal terminal(sink, description);
  terminal.set_foreground(colour);
  return sink.str();
}

TEST(TerminfoTerminalTest, ColourNumbersAreMappedToWhatTheTerminalHas) {
  struct Case {
    std::int32_t colours;
    std::uint32_t colour;
    std::string_view expected;
  };
  // Traces: {8, 10} maps 10 to 10-8=2, giving "<fg 2>"; {2, 9} maps to 1, which is below 2; {4,
  // 12} maps to 4, still not below 4, so nothing; {16, 10} is not mapped since 10 < 16; {0, 9}
  // writes nothing because zero colours leaves every colour out of range.
  const Case cases[] = {
      {8, 2, "<fg 2>"},
      {8, 10, "<fg 2>"},
      {8, 15, "<fg 7>"},
      {8, 16, ""},
      {8, 7, "<fg 7>"},
      {16, 10, "<fg 10>"},
      {256, 200, "<fg 200>"},
      {256, 256, ""},
      {0x1000000, 15, "<fg 15>"},
      {0x1000000, 0xffffff, "<fg 16777215>"},
      {0, 1, ""},
      {0, 9, ""},
      {2, 9, "<fg 1>"},
      {2, 2, ""},
      {4, 12, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_output(with_colours(c.colours), c.colour), c.expected)
        << c.colours << " colours, colour " << c.colour;
  }
}

TEST(TerminfoTerminalTest, NeedsBothSetafAndSetabForColours) {
  TerminfoDescription no_setab = with_colours(8);
  no_setab.strings.erase("setab");
  TerminfoDescription no_setaf = with_colours(8);
  no_setaf.strings.erase("setaf");
  TerminfoDescription no_colors = with_colours(8);
  no_colors.numbers.clear();
  // Each copy lacks one of the three things colours need, so colours() is 0 and none of the 16
  // colours writes a byte.
  for (const auto* d : {&no_setab, &no_setaf, &no_colors}) {
    StringSink sink;
    TerminfoTerminal terminal(sink, *d);
    EXPECT_EQ(terminal.colours(), 0u);
    for (std::uint32_t colour = 0; colour < 16; ++colour) terminal.set_foreground(colour);
    EXPECT_EQ(sink.str(), "");
  }
}

TEST(TerminfoTerminalTest, ResetUsesSgr0ThenSgrThenOp) {
  const std::map<std::string, std::string, std::less<>> all = {
      {"sgr0", "<sgr0>"}, {"sgr", "<sgr %p1%d>"}, {"op", "<op>"}};
  struct Case {
    std::vector<std::string> present;
    std::string_view expected;
  };
  // "<sgr 0>" is sgr expanded with no parameters given, so %p1 yields 0.
  const Case cases[] = {{{"sgr0", "sgr", "op"}, "<sgr0>"},
                        {{"sgr", "op"}, "<sgr 0>"},
                        {{"sgr0", "op"}, "<sgr0>"},
                        {{"op"}, "<op>"},
                        {{}, ""}};
  for (const Case& c : cases) {
    TerminfoDescription d = with_colours(8);
    // with_colours always has sgr0, so it is erased first and only the names in `present` exist.
    d.strings.erase("sgr0");
    for (const auto& name : c.present) d.strings[name] = all.find(name)->second;
    StringSink sink;
    TerminfoTerminal terminal(sink, d);
    terminal.reset();
    EXPECT_EQ(sink.str(), c.expected) << ::testing::PrintToString(c.present);
  }
}

TEST(TerminfoTerminalTest, WritesStringsWithoutPaddingAndParameterlessOnesAsTheyAre) {
  TerminfoDescription d = with_colours(8);
  // The trailing $<2> is padding and must vanish after expansion.
  d.strings["setaf"] = "\x1b[3%p1%dm$<2>";
  // sgr0 is written without expansion, so its "%!" bytes survive as they are while the $<2>
  // padding is still removed.
  d.strings["sgr0"] = "\x1b%!1\x1b[m$<2>\x1b%!0";
  StringSink sink;
  TerminfoTerminal terminal(sink, d);
  terminal.set_foreground(1);
  terminal.reset();
  EXPECT_EQ(visible(sink.str()), visible("\x1b[31m\x1b%!1\x1b[m\x1b%!0"));

  d.strings.erase("sgr0");
  // op is also not expanded: only the padding goes, the '%' before it stays.
  d.strings["op"] = "\x1b[39;49m%$<1>";
  StringSink op_sink;
  TerminfoTerminal op_terminal(op_sink, d);
  op_terminal.reset();
  EXPECT_EQ(visible(op_sink.str()), visible("\x1b[39;49m%"));
}

TEST(TerminfoTerminalTest, AColouredWordIsWrappedInEscapes) {
  StringSink sink;
  TerminfoTerminal terminal(sink, builtin_mintty_description());
  terminal.set_foreground(2);
  terminal.write("ok");
  terminal.reset();
  terminal.flush();
  EXPECT_EQ(visible(sink.str()), visible("\x1b[32mok\x1b[0m"));
  EXPECT_EQ(terminal.colours(), 8u);
  EXPECT_EQ(terminal.description().names, std::vector<std::string>{"cygwin"});
}

TEST(TerminfoTerminalTest, ExpansionAndOutputFailuresAreIoErrors) {
  TerminfoDescription bad = with_colours(8);
  bad.strings["setaf"] = "%d";
  bad.strings.erase("sgr0");
  // The test expects neither string to expand, and write_expansion turns each failure into
  // IoError.
  bad.strings["sgr"] = "%z";
  StringSink sink;
  TerminfoTerminal terminal(sink, bad);
  EXPECT_THROW(terminal.set_foreground(1), IoError);
  EXPECT_THROW(terminal.reset(), IoError);

  StringSink full;
  // The sink is set to fail partway; the test expects that failure to reach the caller of
  // set_foreground as IoError.
  full.fail_after(3);
  TerminfoTerminal on_full_disk(full, with_colours(8));
  EXPECT_THROW(on_full_disk.set_foreground(1), IoError);
}

}  // namespace
}  // namespace runner::terminal
