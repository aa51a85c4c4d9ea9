// What a failed test leaves for the person who has to understand it: its
// transcript (every tool run with its command, variables, input, timing,
// end and output) and a replay script that runs the same commands again,
// beside its kept home; or the transcript in its report on request.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
  EXPECT_EQ(e2e::entries_of(kept).size(), 3u) << "native_setup, its transcript and replay";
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
      "replay: the failure reproduced: every run ended and wrote as in the failed test";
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

}  // namespace
