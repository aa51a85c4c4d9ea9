// The replay script of a failed test, run by hand as a maintainer would:
// under the suite's limits whatever the tool does, stopped at once by a
// signal, leaving nothing behind, and ending with a verdict that git bisect
// run understands.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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

const std::string kReproduced =
    "replay: the failure reproduced: every run ended and wrote as in the failed test";

// A failed test of the stand-in suite, its replay script kept.
struct KeptFailure {
  fs::path replay;
  std::string tag;  // the tool runs of the test and of its replay carry it
};

// Runs the stand-in suite's test `test` with `env` (the scenario, the tool
// deadline, ...) and homes kept; the replay script of its failure.
KeptFailure keep_failure(const Scratch& scratch, const std::string& test,
                         std::map<std::string, std::string> env) {
  KeptFailure kept{scratch.reports() / "kept" / (test + ".replay.sh"), e2e::unique_tag()};
  env["TMPDIR"] = scratch.homes().string();
  env["KIV_STANDIN_TAG"] = kept.tag;
  env["KIVTEST_KEEP_HOMES"] = (scratch.reports() / "kept").string();
  e2e::StandinRun run({"--exact", test}, e2e::clean_environment(env));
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
    EXPECT_EQ(last_line(replayed.output), kReproduced);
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
  EXPECT_EQ(replayed.status, 1) << replayed.output;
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
      {"", 1, kReproduced},
      {"KIVTEST_KIV=" + e2e::shell_quote(KIV_BUNDLED_PATH), 0,
       "replay: differs from the failed test: [1] kiv setup testid: exit status 0 (in the failed "
       "test: exit status 1)"},
      {"KIVTEST_KIV=/no/such/kiv", 125,
       "replay: the tool /no/such/kiv is missing or not executable"},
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
  EXPECT_EQ(last_line(replayed.output), kReproduced);
  expect_nothing_left(scratch, kept);
}

}  // namespace
