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
    ASSERT_TRUE(words) << c.text << ": " << reason;
    EXPECT_EQ(*words, c.words) << c.text;
  }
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
    tool_ = dir_.write_file("kiv", "#!/bin/sh\n");
    ::chmod(tool_.c_str(), 0755);
    plain_ = dir_.write_file("plain", "not a program\n");
    fs::create_directories(dir_.path() / "bin");
    launcher_ = dir_.write_file("bin/wrap", "#!/bin/sh\nexec \"$@\"\n");
    ::chmod(launcher_.c_str(), 0755);
    env_.set("PATH", "/nonexistent:" + (dir_.path() / "bin").string());
  }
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
// slash, and is never looked up in PATH.
TEST_F(ToolVariables, TheToolIsResolvedAgainstTheWorkingDirectory) {
  for (const std::string& value :
       {tool_.string(), std::string("kiv"), std::string("./kiv"), std::string("bin/../kiv")}) {
    env_.set("KIVTEST_KIV", value);
    EXPECT_EQ(tool_settings_from(env_, dir_.path()).tool, tool_) << value;
  }
  env_.set("KIVTEST_KIV", "wrap");  // in PATH, not in the working directory
  EXPECT_THROW(tool_settings_from(env_, dir_.path()), SettingError);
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
  env_.set("KIVTEST_KIV_LAUNCHER", "wrap -q 'two words'");
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher,
            (std::vector<std::string>{launcher_.string(), "-q", "two words"}));
  env_.set("KIVTEST_KIV_LAUNCHER", "bin/wrap");  // a slash: from the working directory
  EXPECT_EQ(tool_settings_from(env_, dir_.path()).launcher,
            (std::vector<std::string>{launcher_.string()}));

  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "nowhere -q"),
            "KIVTEST_KIV_LAUNCHER is `nowhere -q`: `nowhere` is not in PATH");
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "wrap 'x"),
            "KIVTEST_KIV_LAUNCHER is `wrap 'x`: a single quote is not closed");
  EXPECT_EQ(error_for("KIVTEST_KIV_LAUNCHER", "./missing"),
            "KIVTEST_KIV_LAUNCHER is `./missing`: `./missing`: No such file or directory (os "
            "error 2)");
}

}  // namespace
}  // namespace runner
