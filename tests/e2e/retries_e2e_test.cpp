// Retries of failed tests (KIVTEST_RETRIES) in a real run of the suite: a
// test whose tool fails only in its first home fails its first try and
// passes its retry, so it is flaky, and the console, the annotations, the
// JSON events and the JUnit document say so; a test that fails every try
// shows each of them; without retries the reports stay as they were.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;

struct RetryRun {
  int code = -1;
  std::string out;
  std::string err;
  fs::path json;
  fs::path junit;
};

// Runs native_setup, whose tool fails setup (in its first home only when
// `once`), beside native_list_empty, with both report files and the GitHub
// annotations, and `vars` added. The run leaves no home and no process.
RetryRun run_setup_fault(const Scratch& scratch, bool once, std::map<std::string, std::string> vars,
                         const std::vector<std::string>& args = {"--exact", "native_setup",
                                                                 "native_list_empty"}) {
  RetryRun finished;
  finished.json = scratch.reports() / "events.json";
  finished.junit = scratch.reports() / "report.xml";
  vars.emplace("TMPDIR", scratch.homes().string());
  vars.emplace("KIV_STANDIN_SCENARIO", "setup_exit_1");
  vars.emplace("KIVTEST_JSON_FILE", finished.json.string());
  vars.emplace("KIVTEST_JUNIT_FILE", finished.junit.string());
  vars.emplace("GITHUB_ACTIONS", "true");
  if (once) vars.emplace("KIV_STANDIN_ONCE_FILE", (scratch.reports() / "once").string());
  const std::string tag = e2e::unique_tag();
  vars.emplace("KIV_STANDIN_TAG", tag);
  e2e::StandinRun run(args, e2e::clean_environment(vars));
  const process::ExitInfo exit = run.finish(seconds(60));
  finished.code = exit.code();
  finished.out = run.out();
  finished.err = run.err();
  e2e::expect_nothing_left(scratch, tag);
  return finished;
}

// `text` with what changes from run to run made fixed: thread ids, times,
// temporary homes, and where in the suite's source a check is.
std::string steadied(const std::string& text) {
  std::string out = std::regex_replace(text, std::regex(R"(/[^ ]*/\.tmp[A-Za-z0-9]{6})"), "<home>");
  out = std::regex_replace(out, std::regex(R"(' \(\d+\) panicked)"), "' (<tid>) panicked");
  out = std::regex_replace(out, std::regex(R"(line=\d+,col=\d+)"), "line=<l>,col=<c>");
  out = std::regex_replace(out, std::regex(R"(finished in \d+\.\d+s)"), "finished in <t>s");
  out = std::regex_replace(out, std::regex(R"("exec_time": [0-9.e+-]+)"), R"("exec_time": <t>)");
  return std::regex_replace(out, std::regex(R"(time="[^"]*")"), R"(time="<t>")");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The <testcase> element of `name` in a JUnit document, or "" when missing.
std::string junit_test_case(const std::string& document, const std::string& name) {
  const std::size_t start =
      document.find(R"(<testcase classname="integration" name=")" + name + "\"");
  if (start == std::string::npos) return "";
  const std::size_t self_closed = document.find("/>", start);
  const std::size_t open_end = document.find('>', start);
  if (self_closed != std::string::npos && self_closed + 1 == open_end) {
    return document.substr(start, open_end + 1 - start);
  }
  const std::size_t end = document.find("</testcase>", start);
  if (end == std::string::npos) return document.substr(start);
  return document.substr(start, end + std::string("</testcase>").size() - start);
}

// native_setup's events after its start, as [event, try, flaky, tries].
constexpr const char* kSetupEvents =
    R"(select(.name == "native_setup" and .event != "started") | [.event, .try, .flaky, .tries])";
constexpr const char* kSuiteEnd =
    R"(select(.type == "suite" and .event != "started") | [.event, .passed, .failed, .flaky])";

// A test that fails its first try and passes its retry: ok and flaky, or
// failed as flaky with KIVTEST_FLAKY_FAIL=1. Either way every report shows
// the failed try, and only the first try failed.
TEST(Retries, ATestThatPassesOnItsRetryIsFlakyInEveryReport) {
  struct Case {
    bool flaky_fails;
    int code;
    const char* console;     // native_setup's line
    const char* summary;     // the start of the summary line
    const char* annotation;  // the command of its annotation
    const char* json_end;    // kSetupEvents of its last event
    const char* suite_end;   // kSuiteEnd
    const char* failure;     // its <failure> element in JUnit, if any
  };
  const Case cases[] = {
      {false, 0, "test native_setup ... ok (flaky: passed on try 2 of 3)\n",
       "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 20 filtered out; 1 flaky; ",
       "::warning", R"(["ok",null,true,2])", R"(["ok",2,0,1])", ""},
      {true, 101, "test native_setup ... FAILED (flaky: passed on try 2 of 3)\n",
       "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 20 filtered out; 1 flaky; ",
       "::error", R"(["failed",null,true,2])", R"(["failed",1,1,1])",
       R"(<failure type="flaky" message="flaky: passed on try 2 of 3"/>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flaky_fails ? "KIVTEST_FLAKY_FAIL=1" : "flaky tests pass");
    const Scratch scratch;
    std::map<std::string, std::string> vars = {{"KIVTEST_RETRIES", "2"}};
    if (c.flaky_fails) vars["KIVTEST_FLAKY_FAIL"] = "1";
    const RetryRun run = run_setup_fault(scratch, true, vars);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    // Console: the test's line, the failed try under "flaky:", then the
    // flaky tests' names, the count in the summary and the annotation.
    const std::string out = steadied(run.out);
    EXPECT_NE(out.find(c.console), std::string::npos) << out;
    EXPECT_NE(out.find("\nflaky:\n\n---- native_setup stdout (try 1 of 3) ----\n\nthread "
                       "'native_setup' (<tid>) panicked at "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nflaky:\n    native_setup\n\n"), std::string::npos) << out;
    if (c.flaky_fails) {
      // The failures show the try that passed, under its number, and why
      // it counts as failed.
      const std::size_t failures = out.find("\nfailures:\n");
      EXPECT_NE(failures, std::string::npos) << out;
      EXPECT_LT(out.rfind("\nflaky:\n"), failures) << out;
      EXPECT_NE(out.find("\nfailures:\n\n---- native_setup stdout (try 2 of 3) ----\nnote: flaky: "
                         "passed on try 2 of 3\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(occurrences(out, "(try "), 2u) << out;
    } else {
      EXPECT_EQ(out.find("failures:"), std::string::npos) << out;
      EXPECT_EQ(occurrences(out, "(try "), 1u) << "only the failed try is shown\n" << out;
    }
    EXPECT_NE(out.find("\n" + std::string(c.summary) + "finished in <t>s\n"), std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with("\n" + std::string(c.annotation) +
                              " file=tests/native_kiv.cpp,line=<l>,col=<c>,title=native_setup "
                              "(flaky)::assertion `left == right` failed: setup should exit 0\n"))
        << out;
    EXPECT_EQ(occurrences(out, "\n::"), 1u) << out;

    // JSON: one retry event with the first try's output, then the last
    // event with the tries; the suite counts the flaky test.
    e2e::expect_jq(run.json, kSetupEvents,
                   "[\"retry\",1,null,null]\n" + std::string(c.json_end) + "\n");
    e2e::expect_jq(run.json, R"(select(.event == "retry") | .stdout | test("setup should exit 0"))",
                   "true\n");
    e2e::expect_jq(run.json, kSuiteEnd, std::string(c.suite_end) + "\n");

    // JUnit: the failed try as one <flakyFailure> with its output; valid
    // for the schema that knows it.
    e2e::expect_complete_reports(run.junit, run.json, c.code == 0 ? "ok" : "failed");
    const std::string document = e2e::read_file(run.junit);
    const std::string setup = junit_test_case(document, "native_setup");
    EXPECT_EQ(occurrences(setup, R"(<flakyFailure type="assert"><system-out>)"), 1u) << setup;
    EXPECT_EQ(occurrences(setup, "</flakyFailure>"), 1u) << setup;
    EXPECT_NE(setup.find("setup should exit 0"), std::string::npos) << setup;
    EXPECT_EQ(occurrences(setup, "<failure"), c.failure[0] == '\0' ? 0u : 1u) << setup;
    if (c.failure[0] != '\0') {
      EXPECT_NE(setup.find(c.failure), std::string::npos) << setup;
    }
    EXPECT_EQ(occurrences(document, "<flakyFailure"), 1u) << document;
    EXPECT_EQ(occurrences(document, "<rerunFailure"), 0u) << document;
    EXPECT_EQ(junit_test_case(document, "native_list_empty"),
              R"(<testcase classname="integration" name="native_list_empty" time="0"/>)");
  }
}

// A test that fails every try fails the run with each try in its report:
// the earlier ones as retries, the last as its failure.
TEST(Retries, ATestThatFailsEveryTryShowsEachTry) {
  const Scratch scratch;
  const RetryRun run = run_setup_fault(scratch, false, {{"KIVTEST_RETRIES", "2"}});
  EXPECT_EQ(run.code, 101) << run.out << run.err;
  EXPECT_EQ(run.err, "");

  const std::string out = steadied(run.out);
  EXPECT_NE(out.find("test native_setup ... FAILED (3 tries)\n"), std::string::npos) << out;
  const std::size_t failures = out.find("\nfailures:\n\n");
  ASSERT_NE(failures, std::string::npos) << out;
  std::size_t at = failures;
  for (const char* which : {"1 of 3", "2 of 3", "3 of 3"}) {
    const std::string block = "---- native_setup stdout (try " + std::string(which) +
                              ") ----\n\nthread 'native_setup' (<tid>) panicked at "
                              "tests/native_kiv.cpp:";
    at = out.find(block, at);
    ASSERT_NE(at, std::string::npos) << "no " << which << " block in order\n" << out;
    const std::size_t failed = out.find("setup should exit 0", at);
    const std::size_t next = out.find("\n---- ", at + 1);
    EXPECT_TRUE(failed != std::string::npos && failed < next) << which << "\n" << out;
  }
  EXPECT_EQ(occurrences(out, "(try "), 3u) << out;
  EXPECT_EQ(out.find("flaky"), std::string::npos) << out;
  EXPECT_NE(out.find("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 20 "
                     "filtered out; finished in <t>s\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(
      out.ends_with("\n::error file=tests/native_kiv.cpp,line=<l>,col=<c>,title="
                    "native_setup::assertion `left == right` failed: setup should exit 0\n"))
      << out;

  e2e::expect_jq(run.json, kSetupEvents,
                 "[\"retry\",1,null,null]\n[\"retry\",2,null,null]\n[\"failed\",null,null,3]\n");
  e2e::expect_jq(run.json, kSuiteEnd, "[\"failed\",1,1,0]\n");

  e2e::expect_complete_reports(run.junit, run.json, "failed");
  const std::string setup = junit_test_case(e2e::read_file(run.junit), "native_setup");
  EXPECT_TRUE(setup.starts_with(
      R"(<testcase classname="integration" name="native_setup" time="0"><failure type="assert"/><rerunFailure type="assert"><system-out>)"))
      << setup;
  EXPECT_EQ(occurrences(setup, "<rerunFailure type=\"assert\"><system-out>"), 2u) << setup;
  EXPECT_EQ(occurrences(setup, "</rerunFailure>"), 2u) << setup;
  EXPECT_EQ(occurrences(setup, "setup should exit 0"), 3u) << "two reruns and the last try\n"
                                                           << setup;
  EXPECT_EQ(setup.find("flaky"), std::string::npos) << setup;
}

// Without retries (unset, empty or 0) the first failed try stands, and the
// console and both report files are the same bytes whichever way retries
// are off, naming no retry.
TEST(Retries, OffLeavesTheFirstFailureAndTheReportsAsTheyWere) {
  struct Reports {
    std::string console;
    std::string json;
    std::string junit;
  };
  std::optional<Reports> first;
  for (const char* value : {"unset", "", "0"}) {
    SCOPED_TRACE(std::string("KIVTEST_RETRIES ") + value);
    const Scratch scratch;
    std::map<std::string, std::string> vars;
    if (std::string(value) != "unset") vars["KIVTEST_RETRIES"] = value;
    // One thread: the events come in the same order every time.
    const RetryRun run =
        run_setup_fault(scratch, true, vars,
                        {"--exact", "native_setup", "native_list_empty", "--test-threads", "1"});
    EXPECT_EQ(run.code, 101) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const Reports reports{steadied(run.out), steadied(e2e::read_file(run.json)),
                          steadied(e2e::read_file(run.junit))};
    EXPECT_NE(reports.console.find("test native_setup ... FAILED\n"), std::string::npos)
        << reports.console;
    EXPECT_NE(reports.console.find("\n---- native_setup stdout ----\n"), std::string::npos)
        << reports.console;
    for (const std::string* text : {&reports.console, &reports.json, &reports.junit}) {
      for (const char* word : {"flaky", "retry", "tries", "rerun", "(try "}) {
        EXPECT_EQ(text->find(word), std::string::npos) << word << " in\n" << *text;
      }
    }
    e2e::expect_jq(run.json, kSetupEvents, "[\"failed\",null,null,null]\n");
    e2e::expect_complete_reports(run.junit, run.json, "failed");
    if (!first) {
      first = reports;
      continue;
    }
    EXPECT_EQ(reports.console, first->console);
    EXPECT_EQ(reports.json, first->json);
    EXPECT_EQ(reports.junit, first->junit);
  }
}

// A value that cannot be meant ends the run before it starts: the error
// alone, no test run, no report file.
TEST(Retries, AValueThatCannotWorkEndsTheRunBeforeAnyOutput) {
  struct Case {
    const char* variable;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"KIVTEST_RETRIES", "abc",
       "error: KIVTEST_RETRIES is `abc`: should be a whole number of retries from 0 to 100\n"},
      {"KIVTEST_FLAKY_FAIL", "yes",
       "error: KIVTEST_FLAKY_FAIL is `yes`: should be 1 (a test that passes only on a retry "
       "fails the run) or 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const Scratch scratch;
    const RetryRun run = run_setup_fault(scratch, true, {{c.variable, c.value}});
    EXPECT_EQ(run.code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(e2e::entries_of(scratch.reports()).empty())
        << testing::PrintToString(e2e::entries_of(scratch.reports()));
  }
}

// With KIVTEST_KEEP_HOMES a flaky test's failed try leaves its home, with
// the transcript of that try, although the run passes.
TEST(Retries, AFlakyTestKeepsTheHomeOfItsFailedTry) {
  const Scratch scratch;
  const fs::path kept = scratch.reports() / "kept";
  const RetryRun run = run_setup_fault(
      scratch, true, {{"KIVTEST_RETRIES", "1"}, {"KIVTEST_KEEP_HOMES", kept.string()}});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("test native_setup ... ok (flaky: passed on try 2 of 2)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "note: the homes, transcripts and replay scripts of 1 flaky test are in " +
                         kept.string() + "\n");
  EXPECT_TRUE(fs::is_directory(kept / "native_setup"));
  const std::string transcript = e2e::read_file(kept / "native_setup.transcript.txt");
  EXPECT_NE(transcript.find("\n    ended: exit status 1\n"), std::string::npos) << transcript;
  EXPECT_TRUE(fs::exists(kept / "native_setup.replay.sh"));
}

// Gives the `n`-th tool run of `command` its step (KIV_STANDIN_STEPS).
void give_step(const fs::path& steps, const std::string& command, int n, const std::string& step) {
  const fs::path go = steps / (command + "." + std::to_string(n) + ".go");
  const fs::path partial = steps / ("." + command + ".partial");
  std::ofstream(partial) << step;
  fs::rename(partial, go);
}

// Waits until `path` exists; false after 60 s.
bool await_path(const fs::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + seconds(60);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Fail-fast with retries ends the run at a test that failed every try,
// while a flaky test has passed on its retry and a third test is in its
// retry. That third test has been shown retried and its failed try's home
// is kept, so it ends failed with that try in every report; the summary,
// the JSON events, the JUnit document and the kept-homes note agree.
TEST(Retries, FailFastEndsATestCutOffInItsRetryInEveryReport) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path steps = scratch.reports() / "steps";
  const fs::path kept = scratch.reports() / "kept";
  const fs::path json = scratch.reports() / "events.json";
  const fs::path junit = scratch.reports() / "report.xml";
  fs::create_directory(steps);
  give_step(steps, "list", 1, "fail");
  give_step(steps, "list", 2, "pass");
  give_step(steps, "setup", 1, "fail");
  give_step(steps, "setup", 2, "hang");
  give_step(steps, "stop", 1, "fail");
  e2e::StandinRun run({"--exact", "native_list_empty", "native_setup", "native_stop_nonexistent",
                       "--test-threads", "3", "-Z", "unstable-options", "--fail-fast"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIV_STANDIN_STEPS", steps.string()},
                                              {"KIVTEST_UNSTABLE", "1"},
                                              {"KIVTEST_RETRIES", "1"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()},
                                              {"KIVTEST_JSON_FILE", json.string()},
                                              {"KIVTEST_JUNIT_FILE", junit.string()}}));
  // The flaky test is done, and the retry of native_setup hangs in its tool;
  // then native_stop_nonexistent fails its last try.
  ASSERT_TRUE(e2e::await_file_text(json, R"("name": "native_list_empty", "event": "ok")"))
      << e2e::read_file(json);
  ASSERT_TRUE(await_path(steps / "setup.2")) << "the retry of native_setup did not start";
  give_step(steps, "stop", 2, "fail");
  const process::ExitInfo exit = run.finish(seconds(60));

  EXPECT_EQ(exit.code(), 101) << exit.describe() << "\n" << run.out() << run.err();
  const std::string out = steadied(run.out());
  EXPECT_NE(out.find("test native_list_empty ... ok (flaky: passed on try 2 of 2)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("test native_setup ... FAILED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("test native_stop_nonexistent ... FAILED (2 tries)\n"), std::string::npos)
      << out;
  // native_setup's failure is that of its first try.
  const std::size_t setup_block = out.find("\n---- native_setup stdout ----\n");
  ASSERT_NE(setup_block, std::string::npos) << out;
  EXPECT_NE(out.find("setup should exit 0", setup_block), std::string::npos) << out;
  EXPECT_NE(out.find("\nfailures:\n    native_setup\n    native_stop_nonexistent\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 19 "
                     "filtered out; 1 flaky; finished in <t>s\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run.err(),
            "note: the homes, transcripts and replay scripts of 3 failed or flaky "
            "tests are in " +
                kept.string() + "\n");
  for (const char* test : {"native_list_empty", "native_setup", "native_stop_nonexistent"}) {
    EXPECT_TRUE(fs::is_directory(kept / test)) << test;
  }
  EXPECT_EQ(e2e::entries_of(kept).size(), 12u) << testing::PrintToString(e2e::entries_of(kept));
  // The kept transcript is that of the try the reports show.
  const std::string transcript = e2e::read_file(kept / "native_setup.transcript.txt");
  EXPECT_NE(transcript.find("ended: exit status 9"), std::string::npos) << transcript;

  // Every test with a line in the JSON events ends there.
  const std::pair<const char*, const char*> events[] = {
      {"native_list_empty", "[\"retry\",1,null,null]\n[\"ok\",null,true,2]\n"},
      {"native_setup", "[\"retry\",1,null,null]\n[\"failed\",null,null,null]\n"},
      {"native_stop_nonexistent", "[\"retry\",1,null,null]\n[\"failed\",null,null,2]\n"},
  };
  for (const auto& [test, expected] : events) {
    e2e::expect_jq(json,
                   "select(.name == \"" + std::string(test) +
                       "\" and .event != \"started\") | [.event, .try, .flaky, .tries]",
                   expected);
  }
  e2e::expect_jq(json,
                 R"(select(.name == "native_setup" and .event == "failed") | .stdout | )"
                 R"(test("setup should exit 0"))",
                 "true\n");
  e2e::expect_jq(json, kSuiteEnd, "[\"failed\",1,2,1]\n");

  e2e::expect_complete_reports(junit, json, "failed");
  const std::string document = e2e::read_file(junit);
  EXPECT_NE(document.find(R"(failures="2" tests="3" skipped="0" >)"), std::string::npos)
      << document;
  const std::string setup = junit_test_case(document, "native_setup");
  EXPECT_NE(setup.find("<failure "), std::string::npos) << setup;
  EXPECT_NE(setup.find("setup should exit 0"), std::string::npos) << setup;
  e2e::expect_nothing_left(scratch, tag);
}

}  // namespace
