// A run that ends before its tests do, seen from outside: stopped by a
// signal while a tool run hangs, ended by fail-fast, or by a console that
// its reader closed. In every case no stand-in process and no temporary
// home is left, and the reports are complete.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

using e2e::await_hanging_tool;
using e2e::expect_nothing_left;
using e2e::Scratch;

class CleanStop : public testing::TestWithParam<int> {};

// Three tests on one thread, every tool run hanging: the first fails at its
// two-second tool deadline, the second is running when the signal comes,
// the third never starts.
TEST_P(CleanStop, SignalEndsTheRunWithCompleteReports) {
  const int signo = GetParam();
  const std::string name = signo == SIGTERM ? "SIGTERM" : "SIGINT";
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "events.json";
  e2e::StandinRun run({"--exact", "native_list_empty", "native_setup", "native_stop_nonexistent",
                       "--test-threads", "1"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"KIVTEST_JUNIT_FILE", junit.string()},
                                              {"KIVTEST_JSON_FILE", json.string()}}));
  ASSERT_TRUE(run.pump_until(
      [&] { return run.out().find("test native_setup ... ") != std::string::npos; }, seconds(30)))
      << run.out() << run.err();
  ASSERT_TRUE(await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
  run.signal(signo);
  const process::ExitInfo exit = run.finish(seconds(10));

  EXPECT_TRUE(WIFSIGNALED(exit.wait_status) && WTERMSIG(exit.wait_status) == signo)
      << exit.describe() << "\n"
      << run.out() << run.err();
  // The stop names the tool run the test was waiting for.
  const std::string stopped =
      "stopped by " + name + " while running; kiv setup testid had run for ";
  const std::regex seconds_after(stopped + R"(\d+\.\d s)");  // no special character in it
  const std::string& out = run.out();
  EXPECT_NE(out.find("test native_setup ... FAILED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nfailures:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("---- native_setup stdout ----\n"), std::string::npos) << out;
  EXPECT_NE(out.find("note: " + stopped), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, seconds_after)) << out;
  EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 19 "
                     "filtered out; finished in "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("native_stop_nonexistent"), std::string::npos) << "it never started";

  const std::string document = e2e::read_file(junit);
  EXPECT_NE(document.find(R"(failures="2" tests="2" skipped="0" >)"), std::string::npos)
      << document;
  EXPECT_NE(document.find(R"(<testcase classname="integration" name="native_list_empty")"),
            std::string::npos);
  EXPECT_NE(document.find(R"(<testcase classname="integration" name="native_setup" time="0">)"
                          R"(<failure message=")" +
                          stopped),
            std::string::npos)
      << document;
  EXPECT_TRUE(document.ends_with("</testsuites>\n")) << document;
  EXPECT_EQ(e2e::junit_schema_errors(junit), std::vector<std::string>{});
  const std::string events = e2e::read_file(json);
  const std::size_t last = events.rfind('\n', events.size() - 2);
  EXPECT_EQ(events.substr(last + 1).rfind(R"({ "type": "suite", "event": "failed", "passed": 0, )"
                                          R"("failed": 2, )",
                                          0),
            0u)
      << events;
  EXPECT_NE(events.find(R"("name": "native_setup", "event": "failed", "message": ")" + stopped),
            std::string::npos)
      << events;
  expect_nothing_left(scratch, tag);
}

std::string signal_case_name(const testing::TestParamInfo<int>& param_info) {
  return param_info.param == SIGTERM ? "SIGTERM" : "SIGINT";
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanStop, testing::Values(SIGTERM, SIGINT), signal_case_name);

// A stop signal that was ignored when the runner started stays ignored, by
// the runner and by the tools it starts: sent to both while a tool run hangs
// (as a terminal sends it to the whole job), it changes nothing, and the
// test fails at its tool deadline as it would without it.
struct IgnoredSignalCase {
  const char* name;
  int signo;
  std::vector<std::string> launcher;  // starts the runner with the signal ignored
};

void PrintTo(const IgnoredSignalCase& c, std::ostream* os) { *os << c.name; }

class IgnoredSignal : public testing::TestWithParam<IgnoredSignalCase> {};

TEST_P(IgnoredSignal, StaysIgnoredByTheRunnerAndItsTools) {
  const IgnoredSignalCase& c = GetParam();
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  e2e::StandinRun run({"--exact", "native_setup", "--test-threads", "1"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"KIVTEST_JUNIT_FILE", junit.string()}}),
                      c.launcher);
  ASSERT_TRUE(await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
  run.signal(c.signo);
  for (const pid_t tool : e2e::tool_pids_tagged(tag)) ::kill(tool, c.signo);
  const process::ExitInfo exit = run.finish(seconds(30));

  EXPECT_EQ(exit.code(), 101) << exit.describe() << "\n" << run.out() << run.err();
  const std::string& out = run.out();
  EXPECT_NE(out.find("test native_setup ... FAILED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("did not finish within 2 s; it was stopped"), std::string::npos)
      << "the tool ran on to its deadline\n"
      << out;
  EXPECT_EQ(out.find("stopped by"), std::string::npos) << out;
  EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; 1 failed;"), std::string::npos) << out;
  EXPECT_NE(e2e::read_file(junit).find(R"(failures="1" tests="1" skipped="0" >)"),
            std::string::npos);
  expect_nothing_left(scratch, tag);
}

std::string ignored_case_name(const testing::TestParamInfo<IgnoredSignalCase>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Started, IgnoredSignal,
    testing::Values(IgnoredSignalCase{"UnderNohup", SIGHUP, {"/usr/bin/nohup"}},
                    // A background job of a non-interactive shell: SIGINT ignored.
                    IgnoredSignalCase{"AsABackgroundJob",
                                      SIGINT,
                                      {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""}}),
    ignored_case_name);

// Where the system has no pidfd_open, the tool deadline still holds for a
// tool that closes its outputs and then never ends.
TEST(ToolDeadline, HoldsWithoutPidfd) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "close_outputs_and_hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"LD_PRELOAD", NO_PIDFD_SHIM},
                                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}}));
  ASSERT_TRUE(run.pump_until([&] { return run.out().find("\ntest result: ") != std::string::npos; },
                             seconds(60)))
      << "the run must end at the tool deadline\n"
      << run.out() << run.err();
  const process::ExitInfo exit = run.finish(seconds(30));
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.err();
  EXPECT_NE(run.out().find("kiv setup testid did not finish within 2 s; it was stopped"),
            std::string::npos)
      << run.out();
  expect_nothing_left(scratch, tag);
}

// Fail-fast with a time limit every test exceeds ends the run while other
// tests still hold tools and homes.
TEST(EarlyEnd, FailFastLeavesNothingBehind) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  e2e::StandinRun run(
      {"-Z", "unstable-options", "--fail-fast", "--ensure-time", "--test-threads", "8"},
      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                              {"KIV_STANDIN_TAG", tag},
                              {"KIVTEST_UNSTABLE", "1"},
                              {"KIVTEST_TIME_INTEGRATION", "1,2"}}));
  const process::ExitInfo exit = run.finish();
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.out() << run.err();
  EXPECT_NE(run.out().find("FAILED (time limit exceeded)"), std::string::npos) << run.out();
  EXPECT_NE(run.out().find("\ntest result: FAILED."), std::string::npos) << run.out();
  expect_nothing_left(scratch, tag);
}

// A reader that goes away makes the next console write an I/O error: the
// run ends with the error, not by SIGPIPE, and cleans up first. The report
// files say the run failed and name the tests it cut short.
TEST(EarlyEnd, ConsoleClosedByTheReaderIsAnIoError) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "events.json";
  const fs::path premature = scratch.reports() / "premature";
  e2e::StandinRun run({},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_JUNIT_FILE", junit.string()},
                                              {"KIVTEST_JSON_FILE", json.string()},
                                              {"TEST_PREMATURE_EXIT_FILE", premature.string()}}));
  EXPECT_EQ(run.read_line_and_close_stdout(), "\n");
  const process::ExitInfo exit = run.finish();
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.err();
  EXPECT_EQ(run.err(), "error: io error when listing tests: Broken pipe (os error 32)\n");
  e2e::expect_complete_reports(junit, json, "failed");
  // Every test the report files have started has its end there: its own
  // result, or, for one still running when the console broke, "not
  // finished: io error: Broken pipe (os error 32)".
  const std::string events = e2e::read_file(json);
  std::size_t started = 0;
  std::size_t ended = 0;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(R"({ "type": "test", "event": "started")")) ++started;
    if (line.starts_with(R"({ "type": "test", "name": )")) ++ended;
  }
  EXPECT_GE(started, 1u) << events;
  EXPECT_EQ(started, ended) << events;
  EXPECT_FALSE(fs::exists(premature)) << "an I/O error is a normal end";
  expect_nothing_left(scratch, tag);
}

}  // namespace
