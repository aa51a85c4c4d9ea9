// Which kiv a run tests and what runs it, chosen when the run starts:
// KIVTEST_KIV names another tool (absolute, or relative to the working
// directory), KIVTEST_KIV_LAUNCHER puts a program such as valgrind in front
// of every tool run. A value that cannot work ends the run before any output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// A tool path that is not UTF-8 is taken as bytes: the tool there is the
// one tested, never the built-in one; one that names nothing is refused
// with its bytes shown, before any output.
TEST(ToolChoice, AToolPathThatIsNotUtf8IsTheToolTested) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path odd = scratch.reports() / "\377";
  fs::create_directories(odd);
  const fs::path calls = scratch.reports() / "calls";
  write_script(odd / "kiv", "echo \"$@\" >> " + e2e::shell_quote(calls.string()) + "\nexec " +
                                e2e::shell_quote(KIV_STANDIN_PATH) + " \"$@\"\n");
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_KIV", (odd / "kiv").string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 0) << exit.describe() << run.out() << run.err();
  EXPECT_EQ(e2e::read_file(calls), "setup testid\n");
  expect_nothing_left(scratch, tag);

  e2e::StandinRun missing({"--exact", "native_setup"},
                          e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                                  {"KIV_STANDIN_TAG", tag},
                                                  {"KIVTEST_KIV", (odd / "none").string()}}));
  const process::ExitInfo refused = missing.finish(seconds(60));
  EXPECT_EQ(refused.code(), 101) << refused.describe();
  EXPECT_EQ(missing.out(), "");
  EXPECT_EQ(missing.err(), "error: KIVTEST_KIV is `" + scratch.reports().string() +
                               "/\\xff/none`: No such file or directory (os error 2)\n");
  EXPECT_EQ(e2e::read_file(calls), "setup testid\n");
}

// `other/symsub/..` is, for the kernel, the folder above the link's target:
// the kiv there runs, not one beside the link (there is none).
TEST(ToolChoice, APathThroughALinkRunsTheToolTheKernelFinds) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path calls = scratch.reports() / "calls";
  fs::create_directories(scratch.reports() / "elsewhere/deep");
  fs::create_directories(scratch.reports() / "other");
  fs::create_directory_symlink(scratch.reports() / "elsewhere/deep",
                               scratch.reports() / "other/symsub");
  write_script(scratch.reports() / "elsewhere/my_kiv",
               "echo \"$@\" >> " + e2e::shell_quote(calls.string()) + "\nexec " +
                   e2e::shell_quote(KIV_STANDIN_PATH) + " \"$@\"\n");
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_KIV", "other/symsub/../my_kiv"}}),
                      in_folder(scratch.reports()));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 0) << exit.describe() << run.out() << run.err();
  EXPECT_EQ(e2e::read_file(calls), "setup testid\n");
  expect_nothing_left(scratch, tag);
}

// A `poll` that reads its standard input reads nothing, whatever the runner
// was given: a terminal (where reading it would stop the poll) or a file.
TEST(ToolChoice, ToolRunsNeverReadTheRunnersInput) {
  const Scratch scratch;
  const fs::path input = scratch.reports() / "runner_input";
  std::ofstream(input) << "meant for the runner\n";
  const fs::path tool = scratch.reports() / "reading_kiv";
  const fs::path read = scratch.reports() / "read";
  write_script(tool, "if [ \"$1\" = poll ]; then cat >> " + e2e::shell_quote(read.string()) +
                         "; echo done >> " + e2e::shell_quote(read.string()) + "; fi\nexec " +
                         e2e::shell_quote(KIV_STANDIN_PATH) + " \"$@\"\n");
  struct Case {
    const char* name;
    std::vector<std::string> launcher;  // starts the runner with that input
  };
  const Case cases[] = {
      {"a terminal", {"/bin/sh", "-c", "exec script -qec \"$0 $*\" /dev/null"}},
      {"a file", {"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + e2e::shell_quote(input.string())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = e2e::unique_tag();
    fs::remove(read);
    e2e::StandinRun run({"native_poll_and_deliver"},
                        e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                                {"KIV_STANDIN_TAG", tag},
                                                {"KIVTEST_TOOL_TIMEOUT", "10"},
                                                // The poll's half-second window to set up
                                                // may be missed on a loaded machine.
                                                {"KIVTEST_RETRIES", "2"},
                                                {"KIVTEST_KIV", tool.string()}}),
                        c.launcher);
    const process::ExitInfo exit = run.finish(seconds(90));
    EXPECT_EQ(exit.code(), 0) << exit.describe() << run.out() << run.err();
    EXPECT_NE(run.out().find("1 passed"), std::string::npos) << run.out();
    // Each try's poll read an empty input to its end at once.
    const std::string reads = e2e::read_file(read);
    EXPECT_FALSE(reads.empty());
    EXPECT_EQ(reads, [&] {
      std::string only_ends;
      for (std::size_t i = 0; i < reads.size() / 5; ++i) only_ends += "done\n";
      return only_ends;
    }()) << reads;
    expect_nothing_left(scratch, tag);
  }
}

TEST(ToolChoice, AToolThatCannotRunEndsTheRunBeforeAnyOutput) {
  const Scratch scratch;
  fs::create_directory(scratch.reports() / "a_folder");
  std::ofstream(scratch.reports() / "not_executable") << "#!/bin/sh\n";
  for (const auto& [name, text] : {std::pair{"crlf_kiv", "#!/bin/sh\r\nexec true\r\n"},
                                   std::pair{"lost_interpreter", "#!/nowhere/sh\nexec true\n"}}) {
    std::ofstream(scratch.reports() / name) << text;
    fs::permissions(scratch.reports() / name, fs::perms::owner_all);
  }
  struct Case {
    const char* value;
    const char* reason;
  };
  const Case cases[] = {
      {"missing_kiv", "No such file or directory (os error 2)"},
      {"a_folder", "it is a directory, not an executable file"},
      {"not_executable", "it is not executable (Permission denied (os error 13))"},
      {"lost_interpreter",
       "its first line names the interpreter `/nowhere/sh`, which does not exist"},
      {"crlf_kiv",
       "its first line names the interpreter `/bin/sh\\r`, which does not exist (the line ends "
       "in a carriage return: the file has CRLF line ends)"},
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

// A tool run that ends with the launcher's error status fails its test: a
// test that would pass with the launcher's message, one that fails anyway
// with its own. Both show what the launcher wrote on standard error, and
// the failures end with the launcher's name. The status is given, or read
// from valgrind's --error-exitcode.
TEST(ToolLauncher, ALaunchersErrorStatusFailsItsTest) {
  const Scratch scratch;
  const fs::path bin = scratch.reports() / "bin";
  fs::create_directories(bin);
  // Skips its own options; reports a planted error in every `stop`.
  const std::string body =
      "while [ \"${1#-}\" != \"$1\" ]; do shift; done\n"
      "case \" $* \" in *\" stop \"*) \"$@\"; echo '==7== Invalid read of size 8' >&2; "
      "exit 99;; esac\nexec \"$@\"\n";
  write_script(bin / "valgrind", body);
  write_script(bin / "memcheck", body);
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  struct Case {
    std::string launcher;
    std::map<std::string, std::string> env;
    std::string command;  // the launcher's words as the transcript shows them
    std::string nonexistent_verdict;
  };
  const Case cases[] = {
      {"valgrind -q --error-exitcode=99",
       {{"PATH", path}},
       (bin / "valgrind").string() + " -q --error-exitcode=99",
       "FAILED"},
      {(bin / "memcheck").string(),
       {{"KIVTEST_LAUNCHER_STATUS", "99"}, {"KIVTEST_RETRIES", "1"}},
       (bin / "memcheck").string(),
       "FAILED (2 tries)"},  // a failed try like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    const std::string tag = e2e::unique_tag();
    std::map<std::string, std::string> env = c.env;
    env.insert({{"TMPDIR", scratch.homes().string()},
                {"KIV_STANDIN_TAG", tag},
                {"KIVTEST_KIV_LAUNCHER", c.launcher}});
    e2e::StandinRun run({"native_stop", "--test-threads", "1"}, e2e::clean_environment(env));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 101) << exit.describe() << run.err();
    const std::string& out = run.out();
    const std::string tool = KIV_STANDIN_PATH;
    EXPECT_NE(out.find("test native_stop_nonexistent ... " + c.nonexistent_verdict + "\n"),
              std::string::npos)
        << out;
    // The test that does not judge the exit status fails with the launcher's message.
    EXPECT_NE(out.find(":\nthe launcher reported an error: `" + c.command + " " + tool +
                       " stop nosuchid` ended with exit status 99\n"),
              std::string::npos)
        << out;
    // The one that does keeps its own.
    EXPECT_NE(out.find("stop --all should exit 0\n  left: 99\n right: 0\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("stop --all` ended with exit status 99\n"), std::string::npos) << out;
    // Each shows the launcher's report, headed by what reported it.
    EXPECT_NE(out.find("the launcher reported an error: `" + c.command + " " + tool +
                       " stop --all` ended with exit status 99; its standard error:\n"
                       "STOPPED:all\n==7== Invalid read of size 8\n"),
              std::string::npos)
        << out;
    std::size_t reports = 0;
    for (std::size_t at = out.find("==7== Invalid read"); at != std::string::npos;
         at = out.find("==7== Invalid read", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, c.env.contains("KIVTEST_RETRIES") ? 4u : 2u) << out;  // each try's
    EXPECT_NE(out.find("    native_stop_nonexistent\nnote: every tool run went through the "
                       "launcher `" +
                       c.launcher + "`\n\ntest result: FAILED."),
              std::string::npos)
        << out;
    expect_nothing_left(scratch, tag);
  }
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
