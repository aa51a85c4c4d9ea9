// A stop that comes where the ordinary clean stop does not look: Ctrl-C on a
// pipeline whose reader dies with the runner, a signal while the console
// waits for a reader that does not read (after the last result, or in a run
// that selects no test), a second signal right after the first, and tools
// that leave processes outside their process group.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::await_hanging_tool;
using e2e::expect_complete_reports;
using e2e::expect_nothing_left;
using e2e::Scratch;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool ended_by(const process::ExitInfo& exit, int signo) {
  return WIFSIGNALED(exit.wait_status) && WTERMSIG(exit.wait_status) == signo;
}

// The names in the reports folder that are not the report files
// themselves: a temporary file would be one.
std::vector<std::string> stray_report_files(const Scratch& scratch) {
  std::vector<std::string> names = e2e::entries_of(scratch.reports());
  std::erase_if(names, [](const std::string& name) {
    return name == "report.xml" || name == "events.json" || name == "premature" ||
           name == "status" || name == "log";
  });
  return names;
}

// Ctrl-C at a terminal reaches the whole foreground job: here the runner
// and the tee that copies its console die together. The runner still ends
// by SIGINT, with both report files whole, the error of its console on
// standard error, and the premature-exit file left for the caller.
TEST(Pipeline, CtrlCOnRunnerAndTeeEndsTheRunBySigint) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "events.json";
  const fs::path premature = scratch.reports() / "premature";
  const fs::path status = scratch.reports() / "status";
  // The job's shells keep a handler for SIGINT (so that they outlive it and
  // say how the runner ended); a handler is reset to the default in what
  // they start, so the runner and tee meet SIGINT as from a terminal.
  const std::string script =
      "trap : INT; { trap : INT; \"$0\" \"$@\"; echo $? > " + e2e::shell_quote(status.string()) +
      "; } | tee " + e2e::shell_quote((scratch.reports() / "log").string()) + " > /dev/null";
  e2e::StandinRun run({"--test-threads", "1"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "30"},
                                              {"KIVTEST_JUNIT_FILE", junit.string()},
                                              {"KIVTEST_JSON_FILE", json.string()},
                                              {"TEST_PREMATURE_EXIT_FILE", premature.string()}}),
                      {"/bin/sh", "-c", script});
  ASSERT_TRUE(await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
  run.signal_group(SIGINT);
  run.finish(seconds(60));

  EXPECT_EQ(e2e::read_file(status), "130\n") << "the runner must end by SIGINT\n" << run.err();
  // When the runner's next console write comes after tee is gone, the
  // error is printed; tee may also die only after the runner's last write.
  EXPECT_TRUE(run.err().empty() ||
              run.err() == "error: io error when listing tests: Broken pipe (os error 32)\n")
      << run.err();
  expect_complete_reports(junit, json, "failed");
  EXPECT_NE(e2e::read_file(json).find("\"message\": \"stopped by SIGINT while running"),
            std::string::npos)
      << e2e::read_file(json);
  EXPECT_TRUE(fs::exists(premature)) << "a run ended by a signal did not end normally";
  EXPECT_EQ(stray_report_files(scratch), std::vector<std::string>{});
  expect_nothing_left(scratch, tag);
}

// A console whose reader does not read holds the runner's write; a signal
// still ends the process, by that signal and with its report files whole.
struct BlockedConsoleCase {
  const char* name;
  std::vector<std::string> args;
  // Whether the console is stalled from the start; else once the test runs.
  bool stalled_from_start;
  const char* suite_event;
};

void PrintTo(const BlockedConsoleCase& c, std::ostream* os) { *os << c.name; }

class BlockedConsole : public testing::TestWithParam<BlockedConsoleCase> {};

TEST_P(BlockedConsole, ASignalEndsTheRunByIt) {
  const BlockedConsoleCase& c = GetParam();
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "events.json";
  const fs::path premature = scratch.reports() / "premature";
  e2e::StandinRun run(c.args,
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"KIVTEST_JUNIT_FILE", junit.string()},
                                              {"KIVTEST_JSON_FILE", json.string()},
                                              {"TEST_PREMATURE_EXIT_FILE", premature.string()}}),
                      {}, e2e::StandinRun::Console::kStallable);
  if (c.stalled_from_start) {
    run.fill_stdout();
    // The run's start reaches the file first, then waits for the console.
    ASSERT_TRUE(e2e::await_file_text(json, R"("type": "suite", "event": "started")"));
  } else {
    ASSERT_TRUE(await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
    run.pump_for(milliseconds(50));  // what the console has so far
    run.fill_stdout();
    // The test's result reaches the file first, then waits for the console.
    ASSERT_TRUE(e2e::await_file_text(json, "did not finish within 2 s")) << e2e::read_file(json);
  }
  run.signal(SIGTERM);
  // Nothing reads the console until the runner has ended.
  EXPECT_TRUE(run.await_end_without_reading(seconds(60)))
      << "the runner did not end while its console was blocked";
  const process::ExitInfo end = run.finish(seconds(30));

  EXPECT_TRUE(ended_by(end, SIGTERM)) << end.describe() << run.err();
  expect_complete_reports(junit, json, c.suite_event);
  EXPECT_TRUE(fs::exists(premature));
  EXPECT_EQ(stray_report_files(scratch), std::vector<std::string>{});
  expect_nothing_left(scratch, tag);
}

std::string blocked_case_name(const testing::TestParamInfo<BlockedConsoleCase>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Stalled, BlockedConsole,
                         testing::Values(
                             // The last result is in: its line waits for the console.
                             BlockedConsoleCase{"AfterTheLastResult",
                                                {"--exact", "native_setup", "--test-threads", "1"},
                                                false,
                                                "failed"},
                             // Nothing to run; the very first line waits.
                             BlockedConsoleCase{
                                 "InARunThatSelectsNoTest", {"no_test_has_this_name"}, true, "ok"}),
                         blocked_case_name);

// A second signal right after the first ends the process at once, by that
// signal, and still leaves no tool process, no home and no temporary report
// file.
TEST(SecondSignal, EndsAtOnceAndLeavesNothing) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  e2e::StandinRun run({"--test-threads", "8"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TOOL_TIMEOUT", "30"},
                                              {"KIVTEST_JUNIT_FILE", junit.string()}}));
  ASSERT_TRUE(await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
  run.pump_for(milliseconds(200));  // more tests start their tools
  run.signal(SIGTERM);
  std::this_thread::sleep_for(milliseconds(1));
  run.signal(SIGTERM);
  const process::ExitInfo exit = run.finish(seconds(30));

  EXPECT_TRUE(ended_by(exit, SIGTERM)) << exit.describe() << run.err();
  EXPECT_EQ(stray_report_files(scratch), std::vector<std::string>{});
  // Either the first stop wrote the document before the second came, or
  // there is none: never half of one.
  if (fs::exists(junit)) {
    EXPECT_EQ(e2e::junit_schema_errors(junit), std::vector<std::string>{});
  }
  expect_nothing_left(scratch, tag);
}

// A tool may start a process that leaves its process group (setsid, as a
// daemon does), which stopping the group misses. The test keeps its
// outcome, and the process does not outlive the run.
struct EscapeCase {
  const char* name;
  const char* scenario;
  std::vector<std::string> args;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapedProcess : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedProcess, IsStoppedByTheEndOfTheRun) {
  const EscapeCase& c = GetParam();
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "events.json";
  e2e::StandinRun run(c.args, e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                                      {"KIV_STANDIN_SCENARIO", c.scenario},
                                                      {"KIV_STANDIN_TAG", tag},
                                                      {"KIVTEST_JUNIT_FILE", junit.string()},
                                                      {"KIVTEST_JSON_FILE", json.string()}}));
  const process::ExitInfo exit = run.finish(seconds(120));

  EXPECT_EQ(exit.code(), 0) << exit.describe() << "\n" << run.out() << run.err();
  EXPECT_NE(run.out().find("\ntest result: ok."), std::string::npos) << run.out();
  expect_complete_reports(junit, json, "ok");
  expect_nothing_left(scratch, tag);
}

std::string escape_case_name(const testing::TestParamInfo<EscapeCase>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(LeavesItsGroup, EscapedProcess,
                         testing::Values(
                             // Every tool run leaves one, its outputs turned to /dev/null.
                             EscapeCase{"FromEveryToolRun",
                                        "daemon_leaves_group",
                                        {"--exact", "native_setup", "native_deliver",
                                         "--test-threads", "2"}},
                             // The waiting poll leaves one that keeps the poll's output open.
                             EscapeCase{"FromAPollChildHoldingItsOutput",
                                        "poll_daemon_holds_output",
                                        {"--exact", "deferred_send_does_not_wake_idle_poll"}}),
                         escape_case_name);

}  // namespace
