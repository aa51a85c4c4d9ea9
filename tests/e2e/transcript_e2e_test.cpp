// What a failed test leaves for the person who has to understand it: its
// transcript (every tool run with its command, variables, input, timing,
// end and output) and a replay script that runs the same commands again,
// beside its kept home; or the transcript in its report on request.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;

// The seconds of the first "<label> <t> s" after `from` in `text`; -1 when absent.
double seconds_after(const std::string& text, const std::string& label, std::size_t from = 0) {
  const std::size_t at = text.find(label, from);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + label.size()));
}

// The files a failed test leaves in the kept-homes folder `kept`: its home,
// a transcript, and a replay script that sh can read.
void expect_kept_record(const fs::path& kept, const std::string& test) {
  EXPECT_TRUE(fs::is_directory(kept / test)) << test;
  EXPECT_TRUE(fs::is_regular_file(kept / (test + ".transcript.txt"))) << test;
  const fs::path replay = kept / (test + ".replay.sh");
  EXPECT_TRUE(fs::is_regular_file(replay)) << test;
  EXPECT_EQ(::access(replay.c_str(), X_OK), 0) << "the replay is executable";
  const e2e::CommandResult syntax = e2e::shell("sh -n " + e2e::shell_quote(replay.string()));
  EXPECT_EQ(syntax.status, 0) << syntax.output;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `text` with the parts that change from run to run, or with an edit of
// the suite, made fixed: the temporary home's path, the times, and where in
// the suite's source the check is.
std::string steady(const std::string& text) {
  std::string out = std::regex_replace(text, std::regex(R"(/[^ ]*/\.tmp[A-Za-z0-9]{6})"), "<home>");
  out = std::regex_replace(out, std::regex(R"(tests/native_kiv\.cpp(:\d+)+)"), "<where>");
  return std::regex_replace(out, std::regex(R"(\d+\.\d{3} s)"), "<t> s");
}

// A test that fails on the tool's exit code: its transcript, line by line,
// and a replay that shows the same exit code and output against the same
// faulty tool (the scenario comes from the recorded variables) and says
// that the failure reproduced, leaving nothing behind.
TEST(FailedTest, LeavesATranscriptAndAReplayThatReproducesIt) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  e2e::StandinRun run({"--exact", "native_setup", "native_list_empty"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "setup_exit_1"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 101) << exit.describe();
  EXPECT_EQ(run.err(), "note: the homes, transcripts and replay scripts of 1 failed test are in " +
                           kept.string() + "\n");
  EXPECT_EQ(e2e::entries_of(kept).size(), 4u)
      << "native_setup, its transcript, replay and rerun scripts";
  const std::string tool = KIV_STANDIN_PATH;
  std::vector<std::string> transcript =
      lines_of(steady(e2e::read_file(kept / "native_setup.transcript.txt")));
  // What the runs inherited: the scenario and the TMPDIR among it.
  const auto inherited = std::find_if(transcript.begin(), transcript.end(), [](const auto& line) {
    return line.starts_with("inherited: ");
  });
  ASSERT_NE(inherited, transcript.end());
  EXPECT_NE(inherited->find(" KIV_STANDIN_SCENARIO=setup_exit_1 "), std::string::npos)
      << *inherited;
  EXPECT_NE(inherited->find(" TMPDIR=" + scratch.homes().string()), std::string::npos)
      << *inherited;
  transcript.erase(inherited);
  EXPECT_EQ(transcript,
            (std::vector<std::string>{
                "transcript of native_setup: 1 tool run",
                "[1] kiv setup testid",
                "    command: " + tool + " setup testid",
                "    set: HOME=<home> USERPROFILE=<home> QEL_HOME=<home>/.qel",
                "    input: none",
                "    started at <t> s, took <t> s",
                "    ended: exit status 1",
                "    stdout: nothing",
                "    stderr: 13 bytes",
                "    | READY:testid",
                "failed at <where>: assertion `left == right` failed: setup should exit 0",
                "  left: 1",
                " right: 0",
            }));

  const fs::path replay_tmp = scratch.reports() / "replay-tmp";
  fs::create_directory(replay_tmp);
  const e2e::CommandResult replay =
      e2e::shell("TMPDIR=" + e2e::shell_quote(replay_tmp.string()) + " sh " +
                 e2e::shell_quote((kept / "native_setup.replay.sh").string()));
  EXPECT_EQ(replay.status, 1) << replay.output;
  const std::string failed = "<where>: assertion `left == right` failed: setup should exit 0";
  const std::string reproduced =
      "replay: reproduced: [1] kiv setup testid: exit status 1, where the check wanted exit "
      "status 0";
  std::vector<std::string> replayed = lines_of(steady(replay.output));
  // First what the runs inherited (the recorded scenario is set again).
  const auto first_run = std::find(replayed.begin(), replayed.end(), "== [1] kiv setup testid");
  ASSERT_NE(first_run, replayed.end()) << replay.output;
  EXPECT_NE(std::find(replayed.begin(), first_run, "  KIV_STANDIN_SCENARIO=setup_exit_1"),
            first_run)
      << replay.output;
  replayed.erase(replayed.begin(), first_run);
  EXPECT_EQ(replayed, (std::vector<std::string>{
                          "== [1] kiv setup testid",
                          "   command: " + tool + " setup testid",
                          "stdout: nothing",
                          "stderr:",
                          "  | READY:testid",
                          "ended: exit status 1 (the suite saw: exit status 1)",
                          "== the test failed:",
                          failed,
                          "  left: 1",
                          " right: 0",
                          reproduced,
                      }));
  EXPECT_TRUE(fs::is_empty(replay_tmp)) << "the replay removes its temporary folder";
  e2e::expect_nothing_left(scratch, tag);
}

// On request the transcript is in the report itself; a passing test's
// report and a run without the request stay as they were.
TEST(FailedTest, TranscriptInTheReportOnRequest) {
  for (const bool requested : {true, false}) {
    SCOPED_TRACE(requested ? "KIVTEST_TRANSCRIPT=1" : "unset");
    const Scratch scratch;
    std::map<std::string, std::string> env = {{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "setup_exit_1"}};
    if (requested) env["KIVTEST_TRANSCRIPT"] = "1";
    e2e::StandinRun run({"--exact", "native_setup", "native_list_empty", "--show-output"},
                        e2e::clean_environment(env));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 101) << exit.describe();
    const std::string& out = run.out();
    const std::size_t failures = out.find("\nfailures:\n");
    ASSERT_NE(failures, std::string::npos) << out;
    EXPECT_EQ(out.find("transcript of native_list_empty"), std::string::npos) << out;
    if (requested) {
      EXPECT_NE(
          out.find("\ntranscript of native_setup: 1 tool run\n[1] kiv setup testid\n", failures),
          std::string::npos)
          << out;
    } else {
      EXPECT_EQ(out.find("transcript of"), std::string::npos) << out;
    }
    EXPECT_EQ(run.err(), "");
  }
}

// A poll that fails at once (exit status 3, a line on stderr) while the
// test goes on for a while before it looks: the transcript has the poll's
// own end, long before the test saw it, its exit status and its stderr.
TEST(FailedTest, ABackgroundRunIsRecordedAsItReallyEnded) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  e2e::StandinRun run({"--exact", "deferred_send_does_not_wake_idle_poll"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "poll_fails_at_once"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.out();
  const std::string text =
      e2e::read_file(kept / "deferred_send_does_not_wake_idle_poll.transcript.txt");
  const std::vector<std::string> lines = lines_of(steady(text));
  ASSERT_GE(lines.size(), 11u) << text;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 12),
            (std::vector<std::string>{
                "[1] kiv poll parent --setup --once (in the background)",
                "    command: " + std::string(KIV_STANDIN_PATH) + " poll parent --setup --once",
                "    set: HOME=<home> USERPROFILE=<home> QEL_HOME=<home>/.qel",
                "    input: none",
                "    started at <t> s, took <t> s",
                "    ended at <t> s",
                "    ended: exit status 3",
                "    stdout: read by the test while it ran; it never looked at it",
                "    stderr: 31 bytes",
                "    | poll: cannot open config: boom",
                "[2] kiv send parent notifier --deferred",
            }))
      << text;
  // The poll ended before the test's next run started (half a second in),
  // though the test only looked when it failed after that run.
  const double poll_ended = seconds_after(text, "    ended at ");
  const double send_started = seconds_after(text, "    started at ", text.find("[2] "));
  EXPECT_GE(poll_ended, 0) << text;
  EXPECT_LT(poll_ended, send_started) << text;
  EXPECT_EQ(text.find("still running"), std::string::npos) << text;
  e2e::expect_nothing_left(scratch, tag);
}

// A test stopped by SIGTERM while its tool run hangs: before the process
// ends by the signal, its home, transcript and replay are kept, the
// transcript (also in the report, on request) saying that the run was
// running when the signal came.
TEST(FailedTest, AStoppedTestLeavesItsRecord) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_TRANSCRIPT", "1"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  ASSERT_TRUE(e2e::await_hanging_tool(run, tag)) << "the tool run did not start within 30 s";
  run.signal(SIGTERM);
  const process::ExitInfo exit = run.finish(seconds(10));
  EXPECT_TRUE(WIFSIGNALED(exit.wait_status) && WTERMSIG(exit.wait_status) == SIGTERM)
      << exit.describe() << "\n"
      << run.out() << run.err();
  expect_kept_record(kept, "native_setup");
  EXPECT_EQ(run.err(), "note: the homes, transcripts and replay scripts of 1 failed test are in " +
                           kept.string() + "\n");
  const std::string text = e2e::read_file(kept / "native_setup.transcript.txt");
  // What the runs inherited, the scenario among it, is checked elsewhere.
  std::vector<std::string> lines = lines_of(steady(text));
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("inherited: "); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "transcript of native_setup: 1 tool run",
                       "[1] kiv setup testid",
                       "    command: " + std::string(KIV_STANDIN_PATH) + " setup testid",
                       "    set: HOME=<home> USERPROFILE=<home> QEL_HOME=<home>/.qel",
                       "    input: none",
                       "    started at <t> s",
                       "    ended: running when SIGTERM came at <t> s; stopped",
                       "    output: not read (the run had not ended)",
                       "stopped by SIGTERM at <t> s while running",
                   }))
      << text;
  const std::string& out = run.out();
  EXPECT_NE(out.find("\n" + text), std::string::npos) << "the transcript is in the report\n" << out;
  e2e::expect_nothing_left(scratch, tag);
}

// A test that passes its checks but not its time (--ensure-time): its home
// waits for the verdict and is kept with its transcript and replay, the
// transcript ending with why it failed.
TEST(FailedTest, ATestOverItsTimeLimitLeavesItsRecord) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  // The test waits two seconds by itself: over a limit of 1.9.
  e2e::StandinRun run({"--exact", "deferred_send_does_not_wake_idle_poll", "native_list_empty",
                       "--ensure-time", "-Z", "unstable-options"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIVTEST_UNSTABLE", "1"},
                                              {"KIVTEST_TIME_UNIT", "1000,1900"},
                                              {"KIVTEST_TIME_INTEGRATION", "1000,1900"},
                                              {"KIVTEST_TRANSCRIPT", "1"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.out();
  const std::string& out = run.out();
  EXPECT_NE(out.find("test deferred_send_does_not_wake_idle_poll ... FAILED (time limit exceeded)"),
            std::string::npos)
      << out;
  const std::string test = "deferred_send_does_not_wake_idle_poll";
  expect_kept_record(kept, test);
  EXPECT_FALSE(fs::exists(kept / "native_list_empty")) << "a test within its limit is not kept";
  const std::string text = e2e::read_file(kept / (test + ".transcript.txt"));
  EXPECT_NE(text.find("transcript of " + test + ": 3 tool runs\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(R"(\nfailed: it took \d+\.\d{3} s, over the time limit \(--ensure-time\)\n$)")))
      << text;
  EXPECT_NE(out.find("\n" + text), std::string::npos) << "the transcript is in the report\n" << out;
  e2e::expect_nothing_left(scratch, tag);
}

// Files that cannot be written are named, and never claimed: a kept-homes
// folder that is a plain file, and a transcript that cannot take its place.
TEST(FailedTest, WhatCouldNotBeKeptIsNamedAndNotClaimed) {
  const Scratch scratch;
  const fs::path plain = scratch.reports() / "plain";
  { std::ofstream(plain) << "not a folder"; }
  const fs::path blocked = scratch.reports() / "blocked";
  fs::create_directories(blocked / "native_setup.transcript.txt");  // a folder in its place
  for (const fs::path& kept : {plain, blocked}) {
    SCOPED_TRACE(kept.string());
    e2e::StandinRun run({"--exact", "native_setup"},
                        e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                                {"KIV_STANDIN_SCENARIO", "setup_exit_1"},
                                                {"KIVTEST_KEEP_HOMES", kept.string()}}));
    const process::ExitInfo exit = run.finish(seconds(60));
    EXPECT_EQ(exit.code(), 101) << exit.describe();
    const std::string& err = run.err();
    EXPECT_EQ(err.find("note: the homes"), std::string::npos) << err;
    if (kept == plain) {
      EXPECT_TRUE(
          err.starts_with("note: could not keep the home, transcript and replay script of "
                          "native_setup in " +
                          plain.string() + ": cannot create " + plain.string() + ": "))
          << err;
      EXPECT_EQ(e2e::read_file(plain), "not a folder");
    } else {
      EXPECT_TRUE(err.starts_with("note: could not keep the transcript of native_setup in " +
                                  blocked.string() + ": cannot write " +
                                  (blocked / "native_setup.transcript.txt").string() + ": "))
          << err;
      std::vector<std::string> left = e2e::entries_of(blocked);
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left,
                (std::vector<std::string>{"native_setup", "native_setup.replay.sh",
                                          "native_setup.rerun.sh", "native_setup.transcript.txt"}))
          << "no temporary file is left";
      EXPECT_TRUE(fs::is_empty(blocked / "native_setup.transcript.txt"));
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
