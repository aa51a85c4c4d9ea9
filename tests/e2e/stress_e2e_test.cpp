// Stress runs (KIVTEST_STRESS, KIVTEST_STRESS_FOR, KIVTEST_STRESS_STOP) in a
// real run of the suite: the stand-in tool fails one chosen start of
// native_setup (the k-th home that runs its setup, by a counter file), and
// every report names that repetition and keeps its record, on one thread
// or with repetitions side by side; a stop ends the run at it; a run for a
// duration ends after about that long; values that cannot work end the run
// before any output; without the settings nothing changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;

struct StressRun {
  int code = -1;
  std::string out;
  std::string err;
  fs::path json;
  fs::path junit;
  fs::path kept;
  fs::path counter;
  std::chrono::steady_clock::duration took{};
};

// Runs `args` of the stand-in suite, whose tool fails setup in the
// `fail_start`-th home that runs it (every home when 0), with both report
// files and kept homes, and `vars` added. The run leaves no home and no
// process.
StressRun run_stress(const Scratch& scratch, int fail_start,
                     std::map<std::string, std::string> vars,
                     const std::vector<std::string>& args) {
  StressRun finished;
  finished.json = scratch.reports() / "events.json";
  finished.junit = scratch.reports() / "report.xml";
  finished.kept = scratch.reports() / "kept";
  finished.counter = scratch.homes().parent_path() / "starts";
  vars.emplace("TMPDIR", scratch.homes().string());
  vars.emplace("KIV_STANDIN_SCENARIO", "setup_exit_1");
  if (fail_start > 0) {
    vars.emplace("KIV_STANDIN_COUNT_FILE", finished.counter.string());
    vars.emplace("KIV_STANDIN_FAIL_START", std::to_string(fail_start));
  }
  vars.emplace("KIVTEST_JSON_FILE", finished.json.string());
  vars.emplace("KIVTEST_JUNIT_FILE", finished.junit.string());
  vars.emplace("KIVTEST_KEEP_HOMES", finished.kept.string());
  const std::string tag = e2e::unique_tag();
  vars.emplace("KIV_STANDIN_TAG", tag);
  const auto start = std::chrono::steady_clock::now();
  e2e::StandinRun run(args, e2e::clean_environment(vars));
  const process::ExitInfo exit = run.finish(seconds(120));
  finished.took = std::chrono::steady_clock::now() - start;
  finished.code = exit.code();
  finished.out = run.out();
  finished.err = run.err();
  e2e::expect_nothing_left(scratch, tag);
  return finished;
}

// `text` with what changes from run to run made fixed: thread ids, times.
std::string stress_steadied(const std::string& text) {
  std::string out =
      std::regex_replace(text, std::regex(R"(' \(\d+\) panicked)"), "' (<tid>) panicked");
  out = std::regex_replace(out, std::regex(R"(/[^ ]*/\.tmp[A-Za-z0-9]{6})"), "<home>");
  out = std::regex_replace(out, std::regex(R"(finished in \d+\.\d+s)"), "finished in <t>s");
  out = std::regex_replace(out, std::regex(R"((tests?) in \d+\.\ds)"), "$1 in <t>s");
  out = std::regex_replace(out, std::regex(R"("exec_time": [0-9.e+-]+)"), R"("exec_time": <t>)");
  return std::regex_replace(out, std::regex(R"(time="[^"]*")"), R"(time="<t>")");
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The names in `dir`, sorted.
std::vector<std::string> sorted_entries(const fs::path& dir) {
  std::vector<std::string> names = e2e::entries_of(dir);
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kTestEnds =
    R"(select(.type == "test" and .event != "started") | [.name, .event, .repetition, .repetitions, .failed_repetitions])";
constexpr const char* kSuiteStress =
    R"(select(.type == "suite" and .event != "started") | [.event, .passed, .failed, .stress.repetitions, .stress.failed])";

// The 7th start of native_setup fails: each report names repetition 7 of
// 20, the run fails, and that repetition's home, transcript and replay
// script are kept, under its number. (One thread: the 7th home to run setup
// is repetition 7.)
TEST(Stress, OneFailedRepetitionIsNamedInEveryReportAndKeepsItsRecord) {
  const Scratch scratch;
  const StressRun run =
      run_stress(scratch, 7, {{"KIVTEST_STRESS", "20"}},
                 {"--exact", "native_setup", "native_list_empty", "--test-threads", "1"});
  EXPECT_EQ(run.code, 101) << run.out << run.err;
  EXPECT_EQ(run.err, "note: the homes, transcripts and replay scripts of 1 failed test are in " +
                         run.kept.string() + "\n");

  const std::string out = stress_steadied(run.out);
  EXPECT_NE(out.find("\ntest native_setup ... FAILED (1 of 20 failed: repetitions 7)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\ntest native_list_empty ... ok (20 of 20 passed)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\nfailures:\n\n---- native_setup stdout (repetition 7 of 20) ----\n\nthread "
                     "'native_setup' (<tid>) panicked at tests/native_kiv.cpp:"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_of(out, "setup should exit 0"), 1u) << out;
  EXPECT_NE(out.find("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 20 "
                     "filtered out; finished in <t>s; stress: 40 repetitions of 2 tests in <t>s, "
                     "1 failed (2.5 %)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("stress: 40/"), std::string::npos) << "no progress line in a pipe\n" << out;

  // JSON: the failed repetition, then each test's end with its counts.
  if (const std::optional<std::string> ends = e2e::jq(run.json, kTestEnds); ends) {
    EXPECT_NE(ends->find("[\"native_setup\",\"repetition\",7,null,null]\n"), std::string::npos)
        << *ends;
    EXPECT_NE(ends->find("[\"native_setup\",\"failed\",null,20,1]\n"), std::string::npos) << *ends;
    EXPECT_NE(ends->find("[\"native_list_empty\",\"ok\",null,20,0]\n"), std::string::npos) << *ends;
    EXPECT_EQ(count_of(*ends, "\n"), 3u) << *ends;
  }
  e2e::expect_jq(run.json,
                 R"(select(.event == "repetition") | .stdout | test("setup should exit 0"))",
                 "true\n");
  e2e::expect_jq(run.json, kSuiteStress, "[\"failed\",1,1,40,1]\n");

  // JUnit: one test case each, the failure counting the repetitions; valid.
  e2e::expect_complete_reports(run.junit, run.json, "failed");
  const std::string document = e2e::read_file(run.junit);
  EXPECT_EQ(count_of(document, R"(<failure message="failed 1 of 20 repetitions" type="assert"/>)"),
            1u)
      << document;
  EXPECT_EQ(count_of(document, "<testcase "), 2u) << document;
  EXPECT_EQ(count_of(document, "<rerunFailure"), 0u) << document;
  EXPECT_EQ(count_of(document, "setup should exit 0"), 1u) << document;

  // The record of repetition 7 only.
  EXPECT_EQ(
      sorted_entries(run.kept),
      (std::vector<std::string>{"native_setup.r7", "native_setup.r7.replay.sh",
                                "native_setup.r7.rerun.sh", "native_setup.r7.transcript.txt"}));
  const std::string transcript = e2e::read_file(run.kept / "native_setup.r7.transcript.txt");
  EXPECT_NE(transcript.find("\n    ended: exit status 1\n"), std::string::npos) << transcript;
}

// With repetitions of native_setup side by side, the 7th start is whichever
// repetition ran setup 7th: every report and the kept record name that same
// repetition, each of the 20 ran in a home of its own, and nothing is left.
TEST(Stress, SideBySideTheFailedRepetitionIsTheSameInEveryReport) {
  const Scratch scratch;
  const StressRun run = run_stress(scratch, 7, {{"KIVTEST_STRESS", "20"}},
                                   {"--exact", "native_setup", "--test-threads", "3"});
  EXPECT_EQ(run.code, 101) << run.out << run.err;
  const std::string out = stress_steadied(run.out);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(
      out, match,
      std::regex(R"(\ntest native_setup \.\.\. FAILED \(1 of 20 failed: repetitions (\d+)\)\n)")))
      << out;
  const std::string k = match[1];
  EXPECT_NE(out.find("---- native_setup stdout (repetition " + k + " of 20) ----\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("; stress: 20 repetitions of 1 test in <t>s, 1 failed (5.0 %)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_of(e2e::read_file(run.counter), "\n"), 20u) << "homes that ran setup";
  e2e::expect_jq(run.json, R"(select(.event == "repetition") | .repetition)", k + "\n");
  e2e::expect_jq(run.json, kSuiteStress, "[\"failed\",0,1,20,1]\n");
  e2e::expect_complete_reports(run.junit, run.json, "failed");
  EXPECT_EQ(sorted_entries(run.kept),
            (std::vector<std::string>{"native_setup.r" + k, "native_setup.r" + k + ".replay.sh",
                                      "native_setup.r" + k + ".rerun.sh",
                                      "native_setup.r" + k + ".transcript.txt"}));
}

// KIVTEST_STRESS_STOP=1 ends the run at the failed repetition: what ran is
// reported, and no later repetition starts.
TEST(Stress, StopEndsTheRunAtTheFirstFailedRepetition) {
  const Scratch scratch;
  const StressRun run =
      run_stress(scratch, 4, {{"KIVTEST_STRESS", "20"}, {"KIVTEST_STRESS_STOP", "1"}},
                 {"--exact", "native_setup", "--test-threads", "1"});
  EXPECT_EQ(run.code, 101) << run.out << run.err;
  const std::string out = stress_steadied(run.out);
  EXPECT_NE(out.find("\ntest native_setup ... FAILED (1 of 4 failed: repetitions 4)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("; stress: 4 repetitions of 1 test in <t>s, 1 failed (25.0 %)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_of(e2e::read_file(run.counter), "\n"), 4u) << "homes that ran setup";
  e2e::expect_jq(run.json, kSuiteStress, "[\"failed\",0,1,4,1]\n");
  e2e::expect_complete_reports(run.junit, run.json, "failed");
}

// A run for a duration repeats the set until the time has passed and ends
// soon after (judged loosely: a loaded machine may take long over a round);
// a stress run where nothing fails passes.
TEST(Stress, ARunForADurationEndsAfterAboutThatLongAndPassesWhenNothingFails) {
  const Scratch scratch;
  const StressRun run = run_stress(scratch, 1000000, {{"KIVTEST_STRESS_FOR", "3"}},
                                   {"--exact", "native_setup", "native_list_empty"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(run.took, seconds(3));
  EXPECT_LT(run.took, seconds(60));
  const std::string out = stress_steadied(run.out);
  for (const char* name : {"native_setup", "native_list_empty"}) {
    const std::regex line(std::string(R"(\ntest )") + name +
                          R"( \.\.\. ok \((\d+) of (\d+) passed\)\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, line)) << name << "\n" << out;
    EXPECT_EQ(match[1], match[2]);
    EXPECT_GE(std::stoul(match[1]), 1u);
  }
  EXPECT_NE(out.find("\ntest result: ok. 2 passed; 0 failed;"), std::string::npos) << out;
  EXPECT_NE(out.find(" failed (0.0 %)\n"), std::string::npos) << out;
  e2e::expect_jq(run.json,
                 R"(select(.type == "suite" and .event != "started") | [.event, .stress.failed])",
                 "[\"ok\",0]\n");
  e2e::expect_complete_reports(run.junit, run.json, "ok");
  EXPECT_FALSE(fs::exists(run.kept));
}

// A test whose every repetition fails keeps the first 10 records; the
// console and the note say how many more failed.
TEST(Stress, OnlyTheFirstTenFailedRepetitionsKeepTheirRecords) {
  const Scratch scratch;
  const StressRun run = run_stress(scratch, 0, {{"KIVTEST_STRESS", "12"}},
                                   {"--exact", "native_setup", "--test-threads", "1"});
  EXPECT_EQ(run.code, 101) << run.out << run.err;
  const std::string out = stress_steadied(run.out);
  EXPECT_NE(out.find("\ntest native_setup ... FAILED (12 of 12 failed: repetitions 1, 2, 3, 4, 5, "
                     "6, 7, 8, 9, 10 and 2 more)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_of(out, "---- native_setup stdout (repetition "), 10u) << out;
  EXPECT_NE(out.find("(repetition 10 of 12) ----\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n2 more failed repetitions of native_setup are left out\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run.err, "note: the homes, transcripts and replay scripts of 1 failed test are in " +
                         run.kept.string() +
                         "; 2 more failed repetitions were not kept (the first 10 of each test "
                         "are)\n");
  EXPECT_EQ(e2e::entries_of(run.kept).size(), 40u);
  EXPECT_TRUE(fs::is_directory(run.kept / "native_setup.r10"));
  EXPECT_FALSE(fs::exists(run.kept / "native_setup.r11"));
  const std::string document = e2e::read_file(run.junit);
  EXPECT_EQ(count_of(document, "<rerunFailure"), 9u) << document;
  EXPECT_NE(document.find(R"(<failure message="failed 12 of 12 repetitions")"), std::string::npos)
      << document;
  e2e::expect_complete_reports(run.junit, run.json, "failed");
  e2e::expect_jq(run.json, R"(select(.event == "repetition") | .repetition)",
                 "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
}

// A value that cannot work, or a stress run with retries, ends the run
// before it starts: the error alone, no test run, no report file.
TEST(Stress, RefusedValuesEndTheRunBeforeAnyOutput) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* error;
  };
  const Case cases[] = {
      {{{"KIVTEST_STRESS", "0"}},
       "error: KIVTEST_STRESS is `0`: should be a whole number of repetitions from 1 to 100000\n"},
      {{{"KIVTEST_STRESS", "lots"}},
       "error: KIVTEST_STRESS is `lots`: should be a whole number of repetitions from 1 to "
       "100000\n"},
      {{{"KIVTEST_STRESS_FOR", "3m"}},
       "error: KIVTEST_STRESS_FOR is `3m`: should be a positive number of seconds such as 60 or "
       "0.5\n"},
      {{{"KIVTEST_STRESS", "5"}, {"KIVTEST_STRESS_STOP", "yes"}},
       "error: KIVTEST_STRESS_STOP is `yes`: should be 1 (stop at the first failed repetition) or "
       "0\n"},
      {{{"KIVTEST_STRESS", "5"}, {"KIVTEST_STRESS_FOR", "3"}},
       "error: KIVTEST_STRESS_FOR is `3`: a stress run is either a number of repetitions or a "
       "duration, and KIVTEST_STRESS is set too\n"},
      {{{"KIVTEST_STRESS", "20"}, {"KIVTEST_RETRIES", "2"}},
       "error: KIVTEST_STRESS is `20`: a stress run counts every failed repetition, so it takes "
       "no retries; unset KIVTEST_RETRIES (`2`)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Scratch scratch;
    const StressRun run = run_stress(scratch, 1, c.vars, {"--exact", "native_setup"});
    EXPECT_EQ(run.code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(e2e::entries_of(scratch.reports()).empty())
        << testing::PrintToString(e2e::entries_of(scratch.reports()));
    EXPECT_FALSE(fs::exists(run.counter)) << "no test ran";
  }
}

// Without a stress run (unset or empty, or only KIVTEST_STRESS_STOP) the
// console and both report files are the same bytes, and name no repetition.
TEST(Stress, WithoutTheSettingsTheReportsAreAsTheyWere) {
  struct Reports {
    std::string console;
    std::string json;
    std::string junit;
  };
  std::optional<Reports> first;
  const std::map<std::string, std::string> ways[] = {
      {},
      {{"KIVTEST_STRESS", ""}, {"KIVTEST_STRESS_FOR", ""}, {"KIVTEST_STRESS_STOP", ""}},
      {{"KIVTEST_STRESS_STOP", "1"}},
  };
  for (const auto& vars : ways) {
    SCOPED_TRACE(testing::PrintToString(vars));
    const Scratch scratch;
    // One thread: the events come in the same order every time.
    const StressRun run = run_stress(
        scratch, 1, vars, {"--exact", "native_setup", "native_list_empty", "--test-threads", "1"});
    EXPECT_EQ(run.code, 101) << run.out << run.err;
    const Reports reports{stress_steadied(run.out), stress_steadied(e2e::read_file(run.json)),
                          stress_steadied(e2e::read_file(run.junit))};
    EXPECT_NE(reports.console.find("test native_setup ... FAILED\n"), std::string::npos)
        << reports.console;
    for (const std::string* text : {&reports.console, &reports.json, &reports.junit}) {
      for (const char* word : {"stress", "repetition", "rerun"}) {
        EXPECT_EQ(text->find(word), std::string::npos) << word << " in\n" << *text;
      }
    }
    EXPECT_EQ(sorted_entries(run.kept),
              (std::vector<std::string>{"native_setup", "native_setup.replay.sh",
                                        "native_setup.rerun.sh", "native_setup.transcript.txt"}));
    if (!first) {
      first = reports;
      continue;
    }
    EXPECT_EQ(reports.console, first->console);
    EXPECT_EQ(reports.json, first->json);
    EXPECT_EQ(reports.junit, first->junit);
  }
}

}  // namespace
