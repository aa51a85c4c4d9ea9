// Which kiv a run tests and what runs it, chosen when the run starts:
// KIVTEST_KIV names another tool (absolute, or relative to the working
// directory), KIVTEST_KIV_LAUNCHER puts a program such as valgrind in front
// of every tool run. A value that cannot work ends the run before any output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::expect_nothing_left;
using e2e::Scratch;
using std::chrono::seconds;

// An executable shell script at `path`.
void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Starts the runner in `dir` (a relative KIVTEST_KIV counts from there).
std::vector<std::string> in_folder(const fs::path& dir) {
  return {"/bin/sh", "-c", "cd " + e2e::shell_quote(dir.string()) + " && exec \"$0\" \"$@\""};
}

// KIVTEST_KIV runs that tool in place of the built-in one, also when given
// relative to the working directory; every tool run of the test goes to it.
TEST(ToolChoice, KivtestKivRunsTheNamedTool) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    const Scratch scratch;
    const std::string tag = e2e::unique_tag();
    const fs::path calls = scratch.reports() / "calls";
    const fs::path tool = scratch.reports() / "my_kiv";
    write_script(tool, "echo \"$@\" >> " + e2e::shell_quote(calls.string()) + "\nexec " +
                           e2e::shell_quote(KIV_STANDIN_PATH) + " \"$@\"\n");
    e2e::StandinRun run(
        {"--exact", "native_setup"},
        e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                {"KIV_STANDIN_TAG", tag},
                                {"KIVTEST_KIV", relative ? "my_kiv" : tool.string()}}),
        in_folder(scratch.reports()));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 0) << exit.describe() << run.out() << run.err();
    EXPECT_EQ(e2e::read_file(calls), "setup testid\n");
    expect_nothing_left(scratch, tag);
  }
}

TEST(ToolChoice, AToolThatCannotRunEndsTheRunBeforeAnyOutput) {
  const Scratch scratch;
  fs::create_directory(scratch.reports() / "a_folder");
  std::ofstream(scratch.reports() / "not_executable") << "#!/bin/sh\n";
  struct Case {
    const char* value;
    const char* reason;
  };
  const Case cases[] = {
      {"missing_kiv", "No such file or directory (os error 2)"},
      {"a_folder", "it is a directory, not an executable file"},
      {"not_executable", "it is not executable (Permission denied (os error 13))"},
  };
  for (const Case& c : cases) {
    if (std::string(c.value) == "not_executable" && ::geteuid() == 0) continue;  // root runs it
    SCOPED_TRACE(c.value);
    e2e::StandinRun run({}, e2e::clean_environment({{"KIVTEST_KIV", c.value}}),
                        in_folder(scratch.reports()));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 101) << exit.describe();
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(),
              "error: KIVTEST_KIV is `" + std::string(c.value) + "`: " + c.reason + "\n");
  }
}

// The launcher runs every tool run, with the tool and its arguments after
// its own words.
TEST(ToolLauncher, RunsEveryToolRun) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path calls = scratch.reports() / "calls";
  const fs::path wrapper = scratch.reports() / "record";
  write_script(wrapper, "log=$1; shift\necho \"$@\" >> \"$log\"\nexec \"$@\"\n");
  e2e::StandinRun run({"--exact", "native_setup", "native_deliver", "--test-threads", "1"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_KIV_LAUNCHER",
                                               wrapper.string() + " '" + calls.string() + "'"}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 0) << exit.describe() << run.out() << run.err();
  const std::string tool = KIV_STANDIN_PATH;
  const std::string recorded = e2e::read_file(calls);
  // In table order: native_deliver's three runs, then native_setup's one.
  EXPECT_EQ(recorded, tool + " setup recvr\n" + tool + " deliver recvr senderid\n" + tool +
                          " stop recvr\n" + tool + " setup testid\n");
  expect_nothing_left(scratch, tag);
}

// A launcher that hangs is stopped at the tool deadline together with what
// it started; the test fails as for a hanging tool.
TEST(ToolLauncher, AHangingLauncherIsStoppedWithItsTool) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path wrapper = scratch.reports() / "stall";
  write_script(wrapper, "\"$@\" &\nsleep 1000\n");
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"KIVTEST_KIV_LAUNCHER", wrapper.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.err();
  EXPECT_NE(run.out().find("did not finish within 2 s; it was stopped"), std::string::npos)
      << run.out();
  expect_nothing_left(scratch, tag);  // the launcher and its sleep included
}

TEST(ToolLauncher, ALauncherThatCannotRunEndsTheRunBeforeAnyOutput) {
  const std::pair<const char*, const char*> cases[] = {
      {"valgrind 'unclosed", "a single quote is not closed"},
      {"no-such-launcher -q", "`no-such-launcher` is not in PATH"},
  };
  for (const auto& [value, reason] : cases) {
    SCOPED_TRACE(value);
    e2e::StandinRun run({}, e2e::clean_environment({{"KIVTEST_KIV_LAUNCHER", value}}));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 101) << exit.describe();
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(),
              "error: KIVTEST_KIV_LAUNCHER is `" + std::string(value) + "`: " + reason + "\n");
  }
}

}  // namespace
