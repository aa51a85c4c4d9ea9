// The replay script of a failed test, run by hand as a maintainer would:
// under the suite's limits whatever the tool does, stopped at once by a
// signal, leaving nothing behind, and ending with a verdict that git bisect
// run understands.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"
#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;
using namespace std::chrono_literals;

const std::string kReproduced = "replay: reproduced: ";
const std::string kCannot = "replay: cannot judge: ";

// A failed test of the stand-in suite, its replay script kept.
struct KeptFailure {
  fs::path replay;
  std::string tag;  // the tool runs of the test and of its replay carry it
};

// Runs the stand-in suite's test `test` with `env` (the scenario, the tool
// deadline, ...) and homes kept; the replay script of its failure.
KeptFailure keep_failure(const Scratch& scratch, const std::string& test,
                         std::map<std::string, std::string> env,
                         std::vector<std::string> options = {}) {
  KeptFailure kept{scratch.reports() / "kept" / (test + ".replay.sh"), e2e::unique_tag()};
  env["TMPDIR"] = scratch.homes().string();
  env["KIV_STANDIN_TAG"] = kept.tag;
  env["KIVTEST_KEEP_HOMES"] = (scratch.reports() / "kept").string();
  options.insert(options.begin(), {"--exact", test});
  e2e::StandinRun run(options, e2e::clean_environment(env));
  const process::ExitInfo exit = run.finish(seconds(120));
  EXPECT_EQ(exit.code(), 101) << exit.describe() << run.out();
  EXPECT_TRUE(fs::exists(kept.replay)) << run.out() << run.err();
  return kept;
}

// The folder the replay gets as its TMPDIR, which it must leave empty.
fs::path replay_tmp(const Scratch& scratch) {
  fs::path dir = scratch.reports() / "replay-tmp";
  fs::create_directories(dir);
  return dir;
}

// Runs `shell` on the replay with `env` (sh assignments) and `args`.
e2e::CommandResult replay(const Scratch& scratch, const KeptFailure& kept,
                          const std::string& shell = "dash", const std::string& env = "",
                          const std::string& args = "") {
  return e2e::shell("TMPDIR=" + e2e::shell_quote(replay_tmp(scratch).string()) + " " + env + " " +
                    shell + " " + e2e::shell_quote(kept.replay.string()) + " " + args);
}

std::string last_line(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Waits until no process carries the tag; false when some still do after
// a generous while.
bool no_process_left(const std::string& tag) {
  for (int i = 0; i < 600; ++i) {
    if (e2e::processes_tagged(tag).empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void expect_nothing_left(const Scratch& scratch, const KeptFailure& kept) {
  EXPECT_TRUE(no_process_left(kept.tag)) << testing::PrintToString(e2e::processes_tagged(kept.tag));
  EXPECT_EQ(e2e::left_in_tmpdir(replay_tmp(scratch)), std::vector<std::string>{});
  e2e::expect_nothing_left(scratch, kept.tag);
}

// A tool that floods and one that hangs: the replay stops each where the
// suite stopped it, counts that as the same end, and leaves nothing.
TEST(ReplayOfAFailure, StopsAFloodAtTheCapAndAHangAtTheDeadline) {
  // The flood's deadline leaves it room to pass the cap first on a loaded machine.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"flood_stdout", "10",
       "ended: stopped: wrote more than 16 MiB to stdout (the suite saw: stopped: "
       "wrote more than 16 MiB to stdout)"},
      {"hang", "1",
       "ended: stopped: did not finish within 1 s (the suite saw: stopped: did not "
       "finish within 1 s)"},
  };
  for (const auto& [scenario, deadline, ended] : cases) {
    SCOPED_TRACE(scenario);
    const Scratch scratch;
    const KeptFailure kept =
        keep_failure(scratch, "native_setup",
                     {{"KIV_STANDIN_SCENARIO", scenario}, {"KIVTEST_TOOL_TIMEOUT", deadline}});
    const e2e::CommandResult replayed = replay(scratch, kept);
    EXPECT_EQ(replayed.status, 1) << replayed.output;
    EXPECT_NE(replayed.output.find(ended), std::string::npos) << replayed.output;
    EXPECT_TRUE(last_line(replayed.output).starts_with(kReproduced)) << replayed.output;
    expect_nothing_left(scratch, kept);
  }
}

// SIGTERM to a replay in the middle of a hanging run ends it, the tool's
// group stopped and the folder removed.
TEST(ReplayOfAFailure, EndsAtOnceOnSigterm) {
  const Scratch scratch;
  const KeptFailure kept = keep_failure(
      scratch, "native_setup", {{"KIV_STANDIN_SCENARIO", "hang"}, {"KIVTEST_TOOL_TIMEOUT", "1"}});
  // The same replay with a deadline far away: the run hangs until the signal.
  std::string script = e2e::read_file(kept.replay);
  script = std::regex_replace(script, std::regex("\ndeadline=[0-9.]+\n"), "\ndeadline=600\n");
  { std::ofstream(kept.replay, std::ios::trunc) << script; }
  process::SpawnRequest request;
  request.program = "/bin/sh";
  request.args = {kept.replay.string()};
  request.env = e2e::clean_environment({{"TMPDIR", replay_tmp(scratch).string()}});
  request.default_signals = {SIGINT, SIGTERM, SIGHUP};
  std::error_code error;
  std::optional<process::SpawnedChild> child = process::spawn_child(request, error);
  ASSERT_TRUE(child) << error.message();
  child->in.reset();
  bool hanging = false;
  for (int i = 0; i < 600 && !hanging; ++i) {
    hanging = !e2e::tool_pids_tagged(kept.tag).empty();
    if (!hanging) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(hanging) << "the replay's tool run never started";
  child->process.signal(SIGTERM);
  process::OutputDrain drain(std::move(child->out), std::move(child->err), 1 << 20);
  ASSERT_TRUE(child->process.wait_for_exit_until(std::chrono::steady_clock::now() + 60s))
      << "the replay did not end on SIGTERM";
  process::ExitInfo exit;
  ASSERT_TRUE(child->process.wait(exit, error)) << error.message();
  EXPECT_EQ(exit.code(), 143) << exit.describe();
  expect_nothing_left(scratch, kept);
}

// Signals at random moments in a replay's first 200 ms, started by dash and
// by bash: each replay ends by its signal (128 + its number; a signal missed
// would let the replay run to its verdict), within a bound far past the
// second it takes, so a loaded machine never fails it (the longest end is
// printed for the benchmark's figure), and nothing it started is left.
TEST(ReplayOfAFailure, EndsOnASignalAtAnyMoment) {
  const Scratch scratch;
  const KeptFailure kept = keep_failure(scratch, "deferred_send_does_not_wake_idle_poll",
                                        {{"KIV_STANDIN_SCENARIO", "poll_only_deferred"}});
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> moment_us(0, 200000);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::chrono::steady_clock::duration longest{};
  int hung = 0;
  std::vector<std::string> other_ends;
  for (int i = 0; i < 200; ++i) {
    process::SpawnRequest request;
    request.program = (i % 2 == 0) ? "/bin/dash" : "/bin/bash";
    if (!fs::exists(request.program)) request.program = "/bin/sh";
    request.args = {kept.replay.string()};
    request.env = e2e::clean_environment({{"TMPDIR", replay_tmp(scratch).string()}});
    request.default_signals = {SIGINT, SIGTERM, SIGHUP};
    std::error_code error;
    std::optional<process::SpawnedChild> child = process::spawn_child(request, error);
    ASSERT_TRUE(child) << error.message();
    child->in.reset();
    process::OutputDrain drain(std::move(child->out), std::move(child->err), 1 << 20);
    // The moment is the stimulus, not a condition: any moment must do.
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
    child->process.signal(signals[i % 3]);
    const auto sent = std::chrono::steady_clock::now();
    drain.pump(sent + 10s, child->process.exit_fd());
    if (!child->process.wait_for_exit_until(sent + 10s)) {
      ++hung;
      child->process.signal(SIGKILL);
    }
    longest = std::max(longest, std::chrono::steady_clock::now() - sent);
    process::ExitInfo exit;
    child->process.wait(exit, error);
    // Before its traps are set, the signal's own action ends it.
    const int signo = signals[i % 3];
    const bool by_signal =
        exit.exited() ? exit.code() == 128 + signo
                      : WIFSIGNALED(exit.wait_status) && WTERMSIG(exit.wait_status) == signo;
    if (!by_signal) {
      other_ends.push_back(request.program + " sent signal " + std::to_string(signo) + ": " +
                           exit.describe());
    }
  }
  EXPECT_EQ(hung, 0) << "replays still running 10 s after their signal";
  EXPECT_EQ(other_ends, std::vector<std::string>{});
  std::printf("longest end after a signal: %.3f s\n",
              std::chrono::duration<double>(longest).count());
  expect_nothing_left(scratch, kept);
}

// A poll started through a wrapper that forks (no exec) and stopped by the
// test: the replay stops it with its wrapper, so nothing is left.
TEST(ReplayOfAFailure, LeavesNothingOfAForkingWrapper) {
  const Scratch scratch;
  const fs::path wrapper = scratch.reports() / "forking-wrapper";
  fs::create_directories(scratch.reports());
  { std::ofstream(wrapper) << "#!/bin/sh\n\"$@\"\n"; }
  fs::permissions(wrapper, fs::perms::owner_all);
  const KeptFailure kept = keep_failure(scratch, "deferred_send_does_not_wake_idle_poll",
                                        {{"KIV_STANDIN_SCENARIO", "poll_never_wakes"},
                                         {"KIVTEST_KIV_LAUNCHER", wrapper.string()},
                                         {"KIVTEST_TOOL_TIMEOUT", "5"}});
  const e2e::CommandResult replayed = replay(scratch, kept, "sh");
  EXPECT_NE(replayed.output.find("stopped by the test\n"), std::string::npos) << replayed.output;
  // The test failed by a step of its own (the poll did not wake in time).
  EXPECT_EQ(replayed.status, 125) << replayed.output;
  expect_nothing_left(scratch, kept);
}

// git bisect run's terms: 1 when the failure reproduces against the faulty
// tool, 0 against the bundled kiv (naming the first difference), 125 when
// there is no tool to run.
TEST(ReplayOfAFailure, GivesAVerdictGitBisectUnderstands) {
  const Scratch scratch;
  const KeptFailure kept =
      keep_failure(scratch, "native_setup", {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}});
  struct Case {
    std::string env;
    int status;
    std::string last_line_start;
  };
  const Case cases[] = {
      {"", 1,
       kReproduced + "[1] kiv setup testid: exit status 1, where the check wanted exit status 0"},
      {"KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH), 0,
       "replay: differs: [1] kiv setup testid: exit status 0, as the check wanted"},
      {"KIVTEST_KIV=/no/such/kiv", 125,
       kCannot + "the tool /no/such/kiv cannot run: it is missing or not executable; judge with "
                 "native_setup.rerun.sh"},
  };
  for (const char* shell : {"sh", "dash", "bash"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shell) + " " + c.env);
      const e2e::CommandResult replayed = replay(scratch, kept, shell, c.env);
      EXPECT_EQ(replayed.status, c.status) << replayed.output;
      EXPECT_EQ(last_line(replayed.output).substr(0, c.last_line_start.size()), c.last_line_start)
          << replayed.output;
    }
  }
  expect_nothing_left(scratch, kept);
}

// A tool whose path holds `=` and `"` (env would take it for an assignment;
// the settings file would not be JSON): its replay runs it under dash.
TEST(ReplayOfAFailure, RunsAToolPathWithEqualsAndQuotesUnderDash) {
  const Scratch scratch;
  const fs::path odd = scratch.reports() / "a=b \"c\" $d" / "k=v";
  fs::create_directories(odd.parent_path());
  fs::copy_file(KIV_STANDIN_PATH, odd);
  const KeptFailure kept =
      keep_failure(scratch, "native_setup",
                   {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}, {"KIVTEST_KIV", odd.string()}});
  const e2e::CommandResult replayed = replay(scratch, kept, "dash");
  EXPECT_EQ(replayed.status, 1) << replayed.output;
  EXPECT_TRUE(last_line(replayed.output).starts_with(kReproduced)) << replayed.output;
  expect_nothing_left(scratch, kept);
}

// The replay never guesses: where the record does not let it judge the
// failure soundly, it ends with 125 and names the rerun, whatever the tool.
TEST(ReplayOfAFailure, CannotJudgeWhatTheRecordDoesNotHold) {
  const std::string bundled = "KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH);
  struct Case {
    std::string name;
    std::string test;
    std::map<std::string, std::string> env;
    std::vector<std::string> options;
    std::string replay_env;
    std::string reason;
  };
  const Case cases[] = {
      // A poll that drops REAL_MESSAGE: the test read the samples it took.
      {"samples",
       "deferred_send_does_not_wake_idle_poll",
       {{"KIV_STANDIN_SCENARIO", "poll_only_deferred"}},
       {},
       bundled,
       "the failure was read from the samples the test took of a background run's output, which a "
       "replay does not take"},
      {"samples, same tool",
       "deferred_send_does_not_wake_idle_poll",
       {{"KIV_STANDIN_SCENARIO", "poll_only_deferred"}},
       {},
       "",
       "the failure was read from the samples the test took of a background run's output, which a "
       "replay does not take"},
      // Its time failed it: nothing a replay can judge.
      {"ensure-time",
       "deferred_send_does_not_wake_idle_poll",
       {{"KIVTEST_UNSTABLE", "1"},
        {"KIVTEST_TIME_UNIT", "1000,1900"},
        {"KIVTEST_TIME_INTEGRATION", "1000,1900"}},
       {"--ensure-time", "-Z", "unstable-options"},
       bundled,
       "the test failed on its time (--ensure-time)"},
      {"unsplittable launcher",
       "native_setup",
       {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}},
       {},
       "KIVTEST_KIV_LAUNCHER=\"env 'a\"",
       "KIVTEST_KIV_LAUNCHER is `env 'a`: a single quote is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch;
    const KeptFailure kept = keep_failure(scratch, c.test, c.env, c.options);
    for (const char* shell : {"dash", "bash"}) {
      const e2e::CommandResult replayed = replay(scratch, kept, shell, c.replay_env);
      EXPECT_EQ(replayed.status, 125) << replayed.output;
      EXPECT_EQ(last_line(replayed.output),
                kCannot + c.reason + "; judge with " + c.test + ".rerun.sh")
          << replayed.output;
    }
    expect_nothing_left(scratch, kept);
  }
}

// A tool that cannot be executed (CRLF line ends) is no verdict on the failure.
TEST(ReplayOfAFailure, CannotJudgeWithAToolThatCannotRun) {
  const Scratch scratch;
  const KeptFailure kept =
      keep_failure(scratch, "native_setup", {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}});
  const fs::path crlf = scratch.reports() / "crlf-kiv";
  { std::ofstream(crlf) << "#!/bin/sh\r\nexit 0\r\n"; }
  fs::permissions(crlf, fs::perms::owner_all);
  const e2e::CommandResult replayed =
      replay(scratch, kept, "dash", "KIVTEST_KIV=" + e2e::shell_quote(crlf.string()));
  EXPECT_EQ(replayed.status, 125) << replayed.output;
  EXPECT_NE(last_line(replayed.output)
                .find("cannot run: its first line names the interpreter "
                      "`/bin/sh\\x0d`"),
            std::string::npos)
      << replayed.output;
  expect_nothing_left(scratch, kept);
}

// A test stopped by SIGTERM: its record holds no failure to judge.
TEST(ReplayOfAFailure, CannotJudgeATestStoppedBySigterm) {
  const Scratch scratch;
  KeptFailure kept{scratch.reports() / "kept" / "native_setup.replay.sh", e2e::unique_tag()};
  e2e::StandinRun run(
      {"--exact", "native_setup"},
      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                              {"KIV_STANDIN_SCENARIO", "hang"},
                              {"KIV_STANDIN_TAG", kept.tag},
                              {"KIVTEST_KEEP_HOMES", (scratch.reports() / "kept").string()}}));
  ASSERT_TRUE(e2e::await_hanging_tool(run, kept.tag)) << "the tool run did not start within 30 s";
  run.signal(SIGTERM);
  run.finish(seconds(10));
  ASSERT_TRUE(fs::exists(kept.replay)) << run.out() << run.err();
  const e2e::CommandResult replayed =
      replay(scratch, kept, "dash", "KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH));
  EXPECT_EQ(replayed.status, 125) << replayed.output;
  EXPECT_EQ(last_line(replayed.output),
            kCannot + "the test was stopped by SIGTERM; judge with native_setup.rerun.sh")
      << replayed.output;
  expect_nothing_left(scratch, kept);
}

// Output held open by a process the tool started: the replay waits for it
// as the suite does, so the failure comes back; a tool that does not hold
// it open is no reproduction.
TEST(ReplayOfAFailure, ReproducesOutputHeldOpen) {
  const Scratch scratch;
  const KeptFailure kept = keep_failure(
      scratch, "native_setup",
      {{"KIV_STANDIN_SCENARIO", "background_holds_output"}, {"KIVTEST_TOOL_TIMEOUT", "2"}});
  for (const char* shell : {"dash", "bash"}) {
    SCOPED_TRACE(shell);
    const e2e::CommandResult replayed = replay(scratch, kept, shell);
    EXPECT_EQ(replayed.status, 1) << replayed.output;
    EXPECT_NE(last_line(replayed.output).find("a process it started kept its output open"),
              std::string::npos)
        << replayed.output;
  }
  const e2e::CommandResult fixed =
      replay(scratch, kept, "dash", "KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH));
  EXPECT_EQ(fixed.status, 0) << fixed.output;
  expect_nothing_left(scratch, kept);
}

// A use-after-free under valgrind: the launcher's status is judged, never
// its report (which names its own pid on every line).
TEST(ReplayOfAFailure, JudgesTheLaunchersStatusNotItsReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "valgrind does not run a sanitized stand-in";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "valgrind does not run a sanitized stand-in";
#endif
#endif
  if (!e2e::tool_available("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  const Scratch scratch;
  const KeptFailure kept =
      keep_failure(scratch, "native_stop_nonexistent",
                   {{"KIV_STANDIN_SCENARIO", "stop_use_after_free"},
                    {"KIVTEST_KIV_LAUNCHER", "valgrind -q --error-exitcode=99"},
                    {"KIVTEST_TOOL_TIMEOUT", "60"}});
  const e2e::CommandResult replayed = replay(scratch, kept, "dash");
  EXPECT_EQ(replayed.status, 1) << replayed.output;
  EXPECT_NE(replayed.output.find("Invalid read"), std::string::npos) << replayed.output;
  EXPECT_NE(last_line(replayed.output).find("the launcher's error status"), std::string::npos)
      << replayed.output;
  const e2e::CommandResult fixed =
      replay(scratch, kept, "dash", "KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH));
  EXPECT_EQ(fixed.status, 0) << fixed.output;
  expect_nothing_left(scratch, kept);
}

}  // namespace
