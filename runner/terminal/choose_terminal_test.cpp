/*
 * Tests choose_terminal by running it on environments built over a temporary description
 * directory, then checking which terminal comes back and the escapes it writes for one green word.
 * The fixture points TERMINFO_DIRS at that directory. Descriptions are compiled from
 * eight_colours, and a file of plain text stands in for a description that cannot be read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "runner/terminal/colour_choice.hpp"
#include "runner/terminal/console_attr_terminal.hpp"
#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo_terminal.hpp"
#include "runner/terminal/test_support/terminfo_fixtures.hpp"

namespace runner::terminal {
namespace {

using testing::compile_terminfo;
using testing::TempDir;
using testing::visible;
using testing::write_file;

// A minimal eight-colour description named `name`; its sgr0 is the reset that kTerminfoGreen
// expects, which differs from the reset in kMinttyGreen.
TerminfoDescription eight_colours(std::string name) {
  TerminfoDescription d;
  d.names = {std::move(name), "test terminal"};
  d.numbers = {{"colors", 8}};
  d.strings = {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b(B\x1b[m"}};
  return d;
}

// What a report writes for one coloured word.
std::string green_word(const Environment& env) {
  StringSink sink;
  const auto terminal = choose_terminal(sink, env);
  EXPECT_NE(terminal, nullptr);
  terminal->set_foreground(static_cast<std::uint32_t>(Color::kGreen));
  terminal->write("ok");
  terminal->reset();
  terminal->flush();
  // visible() is applied to both sides of each comparison, so expectations can be written as raw
  // escapes.
  return visible(sink.str());
}

const std::string kTerminfoGreen = visible("\x1b[32mok\x1b(B\x1b[m");
// Its reset differs from kTerminfoGreen's, so the built-in mintty description can be told apart
// from a compiled one.
const std::string kMinttyGreen = visible("\x1b[32mok\x1b[0m");

class ChooseTerminalTest : public ::testing::Test {
 protected:
  // An environment whose search path holds only `dir_`, so that the
  // machine's own descriptions cannot interfere.
  MapEnvironment env_with(std::map<std::string, std::string, std::less<>> vars) {
    // emplace leaves in place any TERMINFO_DIRS the caller passed, so a test can set its own
    // search path.
    vars.emplace("TERMINFO_DIRS", dir_.path().string());
    return MapEnvironment(std::move(vars));
  }
  TempDir dir_;
};

TEST_F(ChooseTerminalTest, UsesTheDescriptionThatTermNames) {
  write_file(dir_.path() / "k" / "kivterm", compile_terminfo(eight_colours("kivterm")));
  EXPECT_EQ(green_word(env_with({{"TERM", "kivterm"}})), kTerminfoGreen);
}

TEST_F(ChooseTerminalTest, FindsDescriptionsInHexDirectoriesAndThroughTerminfo) {
  // The description is filed under a hex-named directory instead of a letter, and must still be
  // found.
  write_file(dir_.path() / "6b" / "kivhex", compile_terminfo(eight_colours("kivhex")));
  EXPECT_EQ(green_word(env_with({{"TERM", "kivhex"}})), kTerminfoGreen);

  TempDir own;
  // This directory is not in TERMINFO_DIRS, so only TERMINFO leads to it.
  write_file(own.path() / "k" / "kivown", compile_terminfo(eight_colours("kivown")));
  EXPECT_EQ(green_word(env_with({{"TERM", "kivown"}, {"TERMINFO", own.path().string()}})),
            kTerminfoGreen);
}

// Any description installed in the system directory will do.
std::optional<std::string> system_description_name() {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it("/usr/share/terminfo", error), end;
       !error && it != end; it.increment(error)) {
    // Depth 1 is a file inside a subdirectory of the system directory; any error ends the search
    // with nothing.
    if (it.depth() == 1 && it->is_regular_file(error)) return it->path().filename().string();
  }
  return std::nullopt;
}

TEST_F(ChooseTerminalTest, AnEmptyTerminfoDirsEntryIsTheSystemDirectory) {
  const auto name = system_description_name();
  if (!name) GTEST_SKIP() << "no descriptions in /usr/share/terminfo";
  StringSink sink;
  // The leading colon makes an empty first entry, which must stand for the system directory.
  MapEnvironment env({{"TERM", *name}, {"TERMINFO_DIRS", ":" + dir_.path().string()}});
  const auto terminal = choose_terminal(sink, env);
  const auto* terminfo = dynamic_cast<TerminfoTerminal*>(terminal.get());
  ASSERT_NE(terminfo, nullptr) << *name;
  const auto& names = terminfo->description().names;
  EXPECT_NE(std::find(names.begin(), names.end(), *name), names.end()) << *name;

  // With only dir_ on the path, the same name is not found, so the console terminal comes back.
  const auto without_default = choose_terminal(sink, env_with({{"TERM", *name}}));
  EXPECT_NE(dynamic_cast<ConsoleAttrTerminal*>(without_default.get()), nullptr);
}

TEST_F(ChooseTerminalTest, MinttyGetsTheBuiltInDescriptionWhenNoneIsFound) {
  EXPECT_EQ(green_word(env_with({{"TERM", "kivmissing"}, {"MSYSCON", "mintty.exe"}})),
            kMinttyGreen);
  // TERM set but empty counts as set.
  EXPECT_EQ(green_word(env_with({{"TERM", ""}, {"MSYSCON", "mintty.exe"}})), kMinttyGreen);
  // A description that cannot be read counts as none.
  write_file(dir_.path() / "k" / "kivbroken", "not a description");
  EXPECT_EQ(green_word(env_with({{"TERM", "kivbroken"}, {"MSYSCON", "mintty.exe"}})), kMinttyGreen);
}

TEST_F(ChooseTerminalTest, OtherwiseTheConsoleTerminalWritesPlainText) {
  write_file(dir_.path() / "k" / "kivbroken", "not a description");
  // None of these cases has both a readable description and mintty with TERM set.
  const MapEnvironment cases[] = {
      env_with({}),
      env_with({{"MSYSCON", "mintty.exe"}}),  // TERM unset: no built-in description
      env_with({{"TERM", "kivmissing"}}),
      env_with({{"TERM", "kivmissing"}, {"MSYSCON", "other.exe"}}),
      env_with({{"TERM", "kivbroken"}}),
  };
  for (const MapEnvironment& env : cases) {
    StringSink sink;
    const auto terminal = choose_terminal(sink, env);
    EXPECT_NE(dynamic_cast<ConsoleAttrTerminal*>(terminal.get()), nullptr);
    // The console terminal adds no escapes to the text.
    EXPECT_EQ(green_word(env), "ok");
  }
}

TEST_F(ChooseTerminalTest, ColourAlwaysPutsEscapesIntoRedirectedOutput) {
  write_file(dir_.path() / "k" / "kivterm", compile_terminfo(eight_colours("kivterm")));
  StringSink file;  // not a terminal
  // Colour is on for always, even though the sink is not a terminal.
  ASSERT_TRUE(use_colour(ColorConfig::kAlways, false, file.is_terminal()));
  const auto terminal = choose_terminal(file, env_with({{"TERM", "kivterm"}}));
  ASSERT_NE(dynamic_cast<TerminfoTerminal*>(terminal.get()), nullptr);
  terminal->set_foreground(static_cast<std::uint32_t>(Color::kRed));
  terminal->write("FAILED");
  terminal->reset();
  terminal->set_foreground(10);  // bright green on an 8-colour terminal
  terminal->write("ok");
  terminal->reset();
  // The bright green comes out as the same escape as the plain green in kTerminfoGreen.
  EXPECT_EQ(visible(file.str()), visible("\x1b[31mFAILED\x1b(B\x1b[m\x1b[32mok\x1b(B\x1b[m"));
}

}  // namespace
}  // namespace runner::terminal
