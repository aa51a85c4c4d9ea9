/*
 * Tests `split_shell_words` and `tool_settings_from` against a temporary directory. The
 * `ToolVariables` fixture makes an executable script `kiv`, a non-executable file `plain` and an
 * executable `bin/wrap` that is reachable only through PATH. Each test sets variables in a
 * `MapEnvironment` and reads the settings with the temporary directory as the working directory. A
 * variable stays set for later calls in the same test, so tests clear it with an empty value,
 * which counts as unset.
 */
#include "runner/cli/tool_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runner/base/setting_error.hpp"
#include "test_support/temp_dir.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;

TEST(ShellWords, SplitAsAShellSplitsWithoutExpansion) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // The literals are C++ escapes: inside double quotes a backslash before `"` or `$` is dropped
  // but one before `x` stays, giving `a "q" $HOME \x`. In `'it''s'`, two quoted pieces with no
  // blank between them join into the one word `its`. `''` gives one empty word, while empty text
  // gives no words at all.
  const Case cases[] = {
      {"valgrind -q --error-exitcode=99", {"valgrind", "-q", "--error-exitcode=99"}},
      {"  strace\t-f  -o /tmp/t  ", {"strace", "-f", "-o", "/tmp/t"}},
      {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
      {"'it''s' x", {"its", "x"}},
      {"say \"a \\\"q\\\" \\$HOME \\x\"", {"say", "a \"q\" $HOME \\x"}},
      {"one\\ word \\'", {"one word", "'"}},
      {"'$HOME' \"*\" ~", {"$HOME", "*", "~"}},  // nothing is expanded
      {"'' x", {"", "x"}},
      {"a\\\nb", {"ab"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::string reason;
    const std::optional<std::vector<std::string>> words = split_shell_words(c.text, reason);
    // ASSERT stops at the first text that fails to split, printing the reason, so `*words` is
    // never read from an empty optional.
    ASSERT_TRUE(words) << c.text << ": " << reason;
    EXPECT_EQ(*words, c.words) << c.text;
  }
  // Each refused text is paired with its exact reason. In `x "a\"` the backslash keeps the last
  // quote as a character, so the double quote is never closed.
  const std::pair<const char*, const char*> refused[] = {
      {"valgrind 'open", "a single quote is not closed"},
      {"x \"open", "a double quote is not closed"},
      {"x \"a\\\"", "a double quote is not closed"},
      {"x \\", "it ends with a backslash"},
  };
  for (const auto& [text, why] : refused) {
    std::string reason;
    EXPECT_FALSE(split_shell_words(text, reason)) << text;
    EXPECT_EQ(reason, why) << text;
  }
}

class ToolVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script holds only a `#!` line naming /bin/sh; it needs execute bits to pass the tool
    // check.
    tool_ = dir_.write_file("kiv", "#!/bin/sh\n");
    ::chmod(tool_.c_str(), 0755);
    // `plain` keeps no execute bits, for the "not executable" case further down.
    plain_ = dir_.write_file("plain", "not a program\n");
    fs::create_directories(dir_.path() / "bin");
    launcher_ = dir_.write_file("bin/wrap", "#!/bin/sh\nexec \"$@\"\n");
    ::chmod(launcher_.c_str(), 0755);
    // PATH starts with a folder that does not exist, so finding `wrap` shows the lookup goes past
    // it to `bin`.
    env_.set("PATH", "/nonexistent:" + (dir_.path() / "bin").string());
  }
  // Sets one variable, leaving the others as the test set them, and returns the whole SettingError
  // message. It returns "no error" on success, and any other exception escapes and fails the test.
  std::string error_for(const std::string& variable, const std::string& value) {
    env_.set(variable, value);
    try {
      tool_settings_from(env_, dir_.path());
    } catch (const SettingError& e) {
      return e.what();
    }
    return "no error";
  }

  test_support::TempDir dir_;
  MapEnvironment env_;
  fs::path tool_;
  fs::path plain_;
  fs::path launcher_;
};

TEST_F(ToolVariables, UnsetOrEmptyMeansTheBuiltInToolRunDirectly) {
  ToolSettings settings = tool_settings_from(env_, dir_.path());
  EXPECT_FALSE(settings.tool);
  EXPECT_TRUE(settings.launcher.empty());
  env_.set("KIVTEST_KIV", "");
  env_.set("KIVTEST_KIV_LAUNCHER", "");
  settings = tool_settings_from(env_, dir_.path());
  EXPECT_FALSE(settings.tool);
  EXPECT_TRUE(settings.launcher.empty());
}

// A relative path counts from the working directory, with or without a
// slash, and is never looked up in PATH. It is kept as given, as the
// kernel resolves it: nothing is normalised away.
TEST_F(ToolVariables, TheToolIsResolvedAgainstTheWorkingDirectory) {
  // The expected path is the value itself when absolute, else the value joined onto the working
  // directory without normalising. So `bin/../kiv` keeps its `..`; since `bin` exists, the kernel
  // still reaches `kiv`.
  for (const std::string& value :
       {tool_.string(), std::string("kiv"), std::string("./kiv"), std::string("bin/../kiv")}) {
    env_.set("KIVTEST_KIV", value);
    const fs::path expected = value.starts_with('/') ? fs::path(value) : dir_.path() / value;
    EXPECT_EQ(tool_settings_from(env_, dir_.path()).tool, expected) << value;
  }
  // A tool is never looked up in PATH, so a name found only through PATH is refused.
  env_.set("KIVTEST_KIV", "wrap");  // in PATH, not in the working directory
  EXPECT_THROW(tool_settings_from(env_, dir_.path()), SettingError);
}

// `link/..` is the folder above the link's target for the kernel, not the
// folder that holds the link: the tool there is the one checked and run.
TEST_F(ToolVariables, ALinkFollowedByDotDotIsResolvedAsTheKernelDoes) {
  fs::create_directories(dir_.path() / "elsewhere/deep");
  const fs::path target_tool = dir_.write_file("elsewhere/kiv", "#!/bin/sh\n");
  ::chmod(target_tool.c_str(), 0755);
  fs::create_directories(dir_.path() / "other");
  // `other/symsub` points to `elsewhere/deep`, so for the kernel `other/symsub/..` is `elsewhere`.
  // Lexical normalisation would give `other/kiv` instead, which does not exist.
  fs::create_directory_symlink(dir_.path() / "elsewhere/deep", dir_.path() / "other/symsub");
  env_.set("KIVTEST_KIV", "other/symsub/../kiv");  // other/kiv does not exist
  const std::optional<fs::path> tool = tool_settings_from(env_, dir_.path()).tool;
  ASSERT_TRUE(tool);
  EXPECT_EQ(*tool, dir_.path() / "other/symsub/../kiv");
  // `fs::equivalent` resolves the path through the link, showing that the kept path reaches
  // `elsewhere/kiv`.
  EXPECT_TRUE(fs::equivalent(*tool, target_tool));

  fs::remove(target_tool);  // now nothing is there for the kernel either
  EXPECT_EQ(error_for("KIVTEST_KIV", "other/symsub/../kiv"),
            "KIVTEST_KIV is `other/symsub/../kiv`: No such file or directory (os error 2)");
}

// A script whose `#!` line names an interpreter that cannot run is refused
// at the start, for the tool and the launcher alike.
TEST_F(ToolVariables, AScriptWhoseInterpreterCannotRunIsRefused) {
  const auto script = [&](const std::string& name, const std::string& text) {
    const fs::path path = dir_.write_file(name, text);
    ::chmod(path.c_str(), 0755);
  };
  // One script for each kind of `#!` line to be checked; each is made executable so that only its
  // interpreter can make it fail.
  script("no_interpreter", "#!/nonexistent/sh\necho\n");
  script("crlf", "#!/bin/sh\r\necho\r\n");
  script("crlf_env", "#! /usr/bin/env sh\r\necho\r\n");
  script("folder_interpreter", "#!/tmp\n");
  script("good_with_argument", "#!/bin/sh -e\n");
  // The literal is split in two so that the hex escape does not take the following E and F as more
  // hex digits. The file has no `#!` line, so no interpreter is checked.
  script("not_a_script",
         "\x7f"
         "ELF");
  // A carriage return appears as `\r` in the message. With `env`, the interpreter itself exists,
  // so the fault reported is the argument `sh\r`.
  const std::pair<const char*, const char*> cases[] = {
      {"no_interpreter",
       "its first line names the interpreter `/nonexistent/sh`, which does not "
       "exist"},
      {"crlf",
       "its first line names the interpreter `/bin/sh\\r`, which does not exist (the "
       "line ends in a carriage return: the file has CRLF line ends)"},
      {"crlf_env",
       "its first line names the interpreter `/usr/bin/env`, which is given the "
       "argument `sh\\r` (the line ends in a carriage return: the file has CRLF "
       "line ends)"},
      {"folder_interpreter", "its first line names the interpreter `/tmp`, which is a directory"},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(error_for("KIVTEST_KIV", name),
              "KIVTEST_KIV is `" + std::string(name) + "`: " + reason);
  }
  // The tool is cleared so that only the launcher can fail. A launcher message names the offending
  // word before the reason.
  env_.set("KIVTEST_KIV", "");
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "./crlf -q"),
            "KIVTEST_KIV_LAUNCHER is `./crlf -q`: `./crlf`: its first line names the "
            "interpreter `/bin/sh\\r`, which does not exist (the line ends in a carriage "
            "return: the file has CRLF line ends)");
  env_.set("KIVTEST_KIV_LAUNCHER", "");
  // An argument after the interpreter is accepted, and a file without `#!` is not treated as a
  // script.
  for (const char* fine : {"good_with_argument", "not_a_script"}) {
    env_.set("KIVTEST_KIV", fine);
    EXPECT_NO_THROW(tool_settings_from(env_, dir_.path())) << fine;
  }
}

// The launcher's error status: KIVTEST_LAUNCHER_STATUS, else the last
// --error-exitcode of a launcher whose program is valgrind; only with a
// launcher, and checked in any case.
TEST_F(ToolVariables, TheLauncherStatusIsGivenOrReadFromValgrindsOptions) {
  const fs::path valgrind = dir_.write_file("bin/valgrind", "#!/bin/sh\nexec \"$@\"\n");
  ::chmod(valgrind.c_str(), 0755);
  struct Case {
    std::string launcher;
    const char* status;  // nullptr: unset
    std::optional<int> expected;
  };
  // Cases: an absolute path to valgrind counts too, and of 3 then 7 the last, 7, wins. A given
  // status replaces the option, 0 gives no status, and a program other than valgrind is not read.
  // Without a launcher even a given status has no effect.
  const Case cases[] = {
      {"valgrind -q --error-exitcode=99", nullptr, 99},
      {valgrind.string() + " --error-exitcode=3 --error-exitcode=7", nullptr, 7},
      {"valgrind -q --error-exitcode=99", "", 99},  // empty counts as unset
      {"valgrind -q --error-exitcode=99", "42", 42},
      {"valgrind -q", nullptr, std::nullopt},
      {"valgrind --error-exitcode=0", nullptr, std::nullopt},  // valgrind's "off"
      {"wrap --error-exitcode=99", nullptr, std::nullopt},     // not valgrind
      {"wrap", "125", 125},
      {"wrap", "3", 3},
      {"", "99", std::nullopt},  // no launcher: no effect
  };
  for (const Case& c : cases) {
    env_.set("KIVTEST_KIV_LAUNCHER", c.launcher);
    // nullptr becomes an empty value, which counts as unset.
    env_.set("KIVTEST_LAUNCHER_STATUS", c.status ? c.status : "");
    EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher_status, c.expected)
        << c.launcher << " / " << (c.status ? c.status : "unset");
  }
  // Out-of-range values, signs, blanks and non-digits are refused with or without a launcher, so
  // the value is checked even when nothing would use it.
  for (const char* bad : {"0", "256", "-1", "+9", "x", " 9", "1000", "99 "}) {
    for (const char* launcher : {"wrap", ""}) {
      env_.set("KIVTEST_KIV_LAUNCHER", launcher);
      EXPECT_EQ(error_for("KIVTEST_LAUNCHER_STATUS", bad),
                "KIVTEST_LAUNCHER_STATUS is `" + std::string(bad) +
                    "`: should be a whole number from 1 to 255, the exit status by which the "
                    "launcher reports an error");
    }
  }
}

// A status that a run of kiv ends with by itself would blame the launcher
// for kiv's own status: refused, given or read from valgrind's option, with
// or without a launcher.
TEST_F(ToolVariables, ALauncherStatusThatKivUsesIsRefused) {
  const fs::path valgrind = dir_.write_file("bin/valgrind", "#!/bin/sh\nexec \"$@\"\n");
  ::chmod(valgrind.c_str(), 0755);
  // Each status kiv ends with by itself, paired with the meaning its message gives; 139 and 255
  // check that every status from 128 up is refused.
  const std::pair<int, std::string> cases[] = {
      {1, "a failure"},
      {2, "a usage error"},
      {126, "the shell's status for a program it cannot execute"},
      {127, "the shell's status for a program it cannot find"},
      {128, "128 and above: the shell's status for a run killed by a signal"},
      {139, "128 and above: the shell's status for a run killed by a signal"},
      {255, "128 and above: the shell's status for a run killed by a signal"},
  };
  for (const auto& [status, meaning] : cases) {
    const std::string number = std::to_string(status);
    for (const char* launcher : {"wrap", ""}) {
      env_.set("KIVTEST_KIV_LAUNCHER", launcher);
      EXPECT_EQ(error_for("KIVTEST_LAUNCHER_STATUS", number),
                "KIVTEST_LAUNCHER_STATUS is " + number + ", which kiv itself uses (" + meaning +
                    "); choose one it never uses, such as 99");
    }
    // With no status given, the valgrind option is the one read, and its message suggests another
    // option or setting the variable.
    env_.set("KIVTEST_LAUNCHER_STATUS", "");
    EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "valgrind -q --error-exitcode=" + number),
              "--error-exitcode=" + number + " of KIVTEST_KIV_LAUNCHER is " + number +
                  ", which kiv itself uses (" + meaning +
                  "); choose one it never uses, such as --error-exitcode=99, or set "
                  "KIVTEST_LAUNCHER_STATUS");
    // A status given beside it is the one that counts.
    env_.set("KIVTEST_KIV_LAUNCHER", "valgrind -q --error-exitcode=" + number);
    // A given status replaces the refused option, so no error is raised for it.
    env_.set("KIVTEST_LAUNCHER_STATUS", "99");
    EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher_status, 99);
    env_.set("KIVTEST_LAUNCHER_STATUS", "");
  }
  // The last option counts, as for valgrind itself.
  env_.set("KIVTEST_KIV_LAUNCHER", "valgrind --error-exitcode=1 --error-exitcode=99");
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher_status, 99);
}

TEST_F(ToolVariables, TheLauncherIsKeptAsGivenForReports) {
  // The double blank and the quotes survive in `launcher_text`, while `launcher` holds the split
  // words.
  env_.set("KIVTEST_KIV_LAUNCHER", "wrap  -q 'two words'");
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher_text, "wrap  -q 'two words'");
}

TEST_F(ToolVariables, AToolThatIsNotAnExecutableFileIsRefused) {
  EXPECT_EQ(error_for("KIVTEST_KIV", "missing"),
            "KIVTEST_KIV is `missing`: No such file or directory (os error 2)");
  EXPECT_EQ(error_for("KIVTEST_KIV", "bin"),
            "KIVTEST_KIV is `bin`: it is a directory, not an executable file");
  if (::geteuid() != 0) {  // root may run anything
    EXPECT_EQ(error_for("KIVTEST_KIV", "plain"),
              "KIVTEST_KIV is `plain`: it is not executable (Permission denied (os error 13))");
  }
}

TEST_F(ToolVariables, TheLauncherIsSplitAndItsProgramFoundInPath) {
  // The first word is replaced by the absolute path found in PATH; the other words are kept as
  // split.
  env_.set("KIVTEST_KIV_LAUNCHER", "wrap -q 'two words'");
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher,
            (std::vector<std::string>{launcher_.string(), "-q", "two words"}));
  env_.set("KIVTEST_KIV_LAUNCHER", "bin/wrap");  // a slash: from the working directory
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher,
            (std::vector<std::string>{launcher_.string()}));

  // `nowhere` is in neither PATH folder.
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "nowhere -q"),
            "KIVTEST_KIV_LAUNCHER is `nowhere -q`: `nowhere` is not in PATH");
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "wrap 'x"),
            "KIVTEST_KIV_LAUNCHER is `wrap 'x`: a single quote is not closed");
  // `./missing` holds a slash, so it is not looked up in PATH, and the OS error follows the named
  // word.
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "./missing"),
            "KIVTEST_KIV_LAUNCHER is `./missing`: `./missing`: No such file or directory (os "
            "error 2)");
}

}  // namespace
}  // namespace runner
