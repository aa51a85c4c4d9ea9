/*
 * Drives the pretty console writer through scripted runs and compares every byte it writes against
 * a recording terminal, where colour appears as <fg:N>…<reset> markup. check_pretty builds the
 * writer with make_console_writer, lets a FakeRun script call its hooks, and then checks the
 * returned success, the full text, and that each write was flushed before the next. The cases
 * cover the header and summary, the result words, the failure and flaky sections, the launcher
 * note, output for successes, how threading affects when the name is written, test modes, time
 * suffixes and the listing count line.
 */
#include "runner/report/pretty_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeRun;
using testing::ignored_test;
using testing::integration_test;
using testing::make_result;
using testing::Recording;
using testing::recording_terminal;
using testing::RecordingSink;

// Green ok and red FAILED as the recording terminal marks them; kGreen shows as fg:2, kRed as fg:1
// and kYellow as fg:3.
const std::string kOk = "<fg:2>ok<reset>";
const std::string kFailed = "<fg:1>FAILED<reset>";

// The terminal's colour and the writer's settings.
struct Console {
  bool colour;
  WriterSettings settings;
};

// The writer is built through make_console_writer with kPretty rather than by constructing
// PrettyWriter directly, so the factory's passing of settings is also under test.
std::unique_ptr<ReportWriter> pretty_writer(Recording& rec, const Console& console) {
  return make_console_writer(OutputFormat::kPretty, recording_terminal(rec, console.colour),
                             console.settings);
}

// script drives the run and returns what run_finished returned, which is compared against success;
// expected is the complete recorded text of the run.
struct PrettyCase {
  std::string name;
  Console settings;
  bool show_output;
  std::function<bool(FakeRun&)> script;
  std::string expected;
  bool success;
};

void check_pretty(const PrettyCase& c) {
  SCOPED_TRACE(c.name);
  Recording rec;
  const auto writer = pretty_writer(rec, c.settings);
  FakeRun run(*writer, c.show_output);
  EXPECT_EQ(c.script(run), c.success);
  EXPECT_EQ(rec.text, c.expected);
  // Fails if a piece of text was still unflushed when the next one was written.
  EXPECT_TRUE(rec.all_flushed()) << "a piece of text was not flushed before the next one";
}

// colour and plain differ only in the terminal's colour flag; timed is single-threaded with
// default TimeOptions, which turns the time suffix on.
Console colour(bool multi_threaded = false) { return {true, {multi_threaded, std::nullopt, {}}}; }
Console plain(bool multi_threaded = false) { return {false, {multi_threaded, std::nullopt, {}}}; }
Console timed(bool use_colour) { return {use_colour, {false, TimeOptions{}, {}}}; }

TEST(PrettyWriter, RunHeaderAndSummary) {
  const auto a = integration_test("alpha");
  const auto b = integration_test("beta");
  const PrettyCase cases[] = {
      {"one test says test", colour(), false,
       [&](FakeRun& r) {
         // The argument to finish is the elapsed time, which the summary shows with two decimals
         // (3214 ms gives 3.21s); the cases that call finish() without an argument show 1.23s.
         return r.start(1).run(make_result(a, TestOutcome::passed())).finish(milliseconds(3214));
       },
       "\nrunning 1 test\ntest alpha ... " + kOk + "\n\ntest result: " + kOk +
           ". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 3.21s\n\n",
       true},
      {"no selected tests", plain(), false,
       [&](FakeRun& r) { return r.start(0, std::nullopt, 22).finish(milliseconds(0)); },
       "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 22 "
       "filtered out; finished in 0.00s\n\n",
       true},
      {"shuffle seed 0 is shown", plain(), false,
       [&](FakeRun& r) {
         // A present seed of 0 is still shown in the header, so it is the seed's presence, not its
         // value, that decides whether it appears.
         return r.start(2, 0, 20)
             .run(make_result(b, TestOutcome::passed()))
             .run(make_result(a, TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests (shuffle seed: 0)\ntest beta ... ok\ntest alpha ... ok\n"
       "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 20 filtered out; finished "
       "in 1.23s\n\n",
       true},
      {"largest shuffle seed", plain(), false,
       [&](FakeRun& r) { return r.start(0, 18446744073709551615u).finish(); },
       "\nrunning 0 tests (shuffle seed: 18446744073709551615)\n"
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
       "in 1.23s\n\n",
       true},
  };
  for (const auto& c : cases) check_pretty(c);
}

TEST(PrettyWriter, ResultWordsAndFailureSections) {
  const auto ok = integration_test("a_ok");
  const auto fail = integration_test("b_fail");
  const auto msg = integration_test("c_msg");
  const auto ign = ignored_test("d_ign");
  const auto ignm = ignored_test("e_ignm", "needs network");
  const auto slow = integration_test("f_slow");
  // Six tests: the summary counts f_slow's time-limit failure among the 3 failed and both ignored
  // tests as 2 ignored.
  const PrettyCase cases[] = {
      {"every outcome in colour", colour(), false,
       [&](FakeRun& r) {
         // Captured output is shown only for failing tests that have some: b_fail has none, so
         // only c_msg's block appears, with its failure message as a "note:" line. a_ok's output
         // is dropped because show_output is false.
         return r.start(6)
             .run(make_result(ok, TestOutcome::passed(), "passing output\n"))
             .run(make_result(fail, TestOutcome::failed()))
             .run(make_result(msg, TestOutcome::failed_with("expected x"), "panicked\n"))
             .run(make_result(ign, TestOutcome::ignored()))
             .run(make_result(ignm, TestOutcome::ignored()))
             .run(make_result(slow, TestOutcome::time_limit_failed(), "slow out"))
             .finish();
       },
       "\nrunning 6 tests\n"
       "test a_ok ... " +
           kOk +
           "\n"
           "test b_fail ... " +
           kFailed +
           "\n"
           "test c_msg ... " +
           kFailed +
           "\n"
           "test d_ign ... <fg:3>ignored<reset>\n"
           "test e_ignm ... <fg:3>ignored, needs network<reset>\n"
           "test f_slow ... <fg:1>FAILED (time limit exceeded)<reset>\n"
           "\nfailures:\n"
           "\n---- c_msg stdout ----\npanicked\nnote: expected x\n"
           "\nfailures:\n    b_fail\n    c_msg\n"
           "\nfailures (time limit exceeded):\n"
           "\n---- f_slow stdout ----\nslow out\n"
           "\nfailures (time limit exceeded):\n    f_slow\n"
           "\ntest result: " +
           kFailed +
           ". 1 passed; 3 failed; 2 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n",
       false},
      {"without colour", plain(), false,
       [&](FakeRun& r) {
         // b_fail's output keeps its own final newline, and the section adds a blank line after
         // the block before the list of names.
         return r.start(3)
             .run(make_result(ok, TestOutcome::passed()))
             .run(make_result(fail, TestOutcome::failed(), "left: 1\nright: 0\n"))
             .run(make_result(ignm, TestOutcome::ignored()))
             .finish();
       },
       "\nrunning 3 tests\ntest a_ok ... ok\ntest b_fail ... FAILED\n"
       "test e_ignm ... ignored, needs network\n"
       "\nfailures:\n\n---- b_fail stdout ----\nleft: 1\nright: 0\n\n\nfailures:\n    b_fail\n"
       "\ntest result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 0 filtered out; "
       "finished in 1.23s\n\n",
       false},
      {"only time-limit failures: no plain failures section", plain(), false,
       [&](FakeRun& r) {
         // With only a time-limit failure there is no plain failures section; the time-limit
         // heading still appears twice, with nothing between, because f_slow has no output.
         return r.start(1).run(make_result(slow, TestOutcome::time_limit_failed())).finish();
       },
       "\nrunning 1 test\ntest f_slow ... FAILED (time limit exceeded)\n"
       "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    f_slow\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 1.23s\n\n",
       false},
  };
  for (const auto& c : cases) check_pretty(c);
}

// With a launcher, a run with failures names it after the last failures
// section; a passing run does not.
TEST(PrettyWriter, ALauncherIsNamedAfterTheFailures) {
  const auto ok = integration_test("a_ok");
  const auto fail = integration_test("b_fail");
  const auto slow = integration_test("f_slow");
  // Single-threaded, without time options, and with a launcher text that the note quotes in
  // backticks.
  const Console launcher{false, {false, std::nullopt, "valgrind -q --error-exitcode=99"}};
  const PrettyCase cases[] = {
      {"failures of both kinds", launcher, false,
       [&](FakeRun& r) {
         // The launcher note appears once, after the time-limit section, and not after each
         // failures section.
         return r.start(2)
             .run(make_result(fail, TestOutcome::failed(), "out\n"))
             .run(make_result(slow, TestOutcome::time_limit_failed()))
             .finish();
       },
       "\nrunning 2 tests\ntest b_fail ... FAILED\ntest f_slow ... FAILED (time limit exceeded)\n"
       "\nfailures:\n\n---- b_fail stdout ----\nout\n\n\nfailures:\n    b_fail\n"
       "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    f_slow\n"
       "note: every tool run went through the launcher `valgrind -q --error-exitcode=99`\n"
       "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 1.23s\n\n",
       false},
      {"no failure", launcher, false,
       [&](FakeRun& r) { return r.start(1).run(make_result(ok, TestOutcome::passed())).finish(); },
       "\nrunning 1 test\ntest a_ok ... ok\n"
       "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 1.23s\n\n",
       true},
  };
  for (const auto& c : cases) check_pretty(c);
}

// With retries: flaky tests pass with their tries shown, a test that failed
// every try shows each try, and a flaky test fails on request.
TEST(PrettyWriter, RetriedTests) {
  using testing::after_tries;
  using testing::failed_try;
  const auto flaky = integration_test("b_flaky");
  const auto stubborn = integration_test("c_stubborn");
  const auto steady = integration_test("a_steady");
  const auto slow = integration_test("d_slow");
  // after_tries attaches the earlier failed tries to the final result; the number after them is
  // the allowed tries, shown as "of 3".
  const TestResult flaky_result =
      after_tries(make_result(flaky, TestOutcome::passed(), "third\n"),
                  {failed_try(TestOutcome::failed(), "first\n"),
                   failed_try(TestOutcome::failed_with("timed out"), "second\n")},
                  3);
  // The second failed try has empty output, so the failures section leaves out its block and shows
  // only tries 1 and 3.
  const TestResult stubborn_result = after_tries(
      make_result(stubborn, TestOutcome::failed_with("no"), "try 3\n"),
      {failed_try(TestOutcome::failed(), "try 1\n"), failed_try(TestOutcome::failed(), "")}, 3);
  const PrettyCase cases[] = {
      {"flaky and failed every try, in colour", colour(), false,
       [&](FakeRun& r) {
         // b_flaky passes on its last try and so counts as passed, which gives "2 passed"; the
         // summary gains "1 flaky" and the flaky section lists the output of each failed try.
         return r.with_retries()
             .start(3)
             .run(make_result(steady, TestOutcome::passed()))
             .run_tries(flaky_result)
             .run_tries(stubborn_result)
             .finish();
       },
       "\nrunning 3 tests\n"
       "test a_steady ... " +
           kOk + "\ntest b_flaky ... " + kOk +
           "<fg:3> (flaky: passed on try 3 of 3)<reset>\n"
           "test c_stubborn ... <fg:1>FAILED (3 tries)<reset>\n"
           "\nflaky:\n"
           "\n---- b_flaky stdout (try 1 of 3) ----\nfirst\n\n"
           "---- b_flaky stdout (try 2 of 3) ----\nsecond\nnote: timed out\n"
           "\nflaky:\n    b_flaky\n"
           "\nfailures:\n"
           "\n---- c_stubborn stdout (try 1 of 3) ----\ntry 1\n\n"
           "---- c_stubborn stdout (try 3 of 3) ----\ntry 3\nnote: no\n"
           "\nfailures:\n    c_stubborn\n"
           "\ntest result: " +
           kFailed +
           ". 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; 1 flaky; finished in "
           "1.23s\n\n",
       false},
      {"a flaky test fails the run on request", plain(), false,
       [&](FakeRun& r) {
         // The last argument to after_tries makes the flaky pass count as a failure. The word
         // becomes FAILED with the flaky note, the test appears in both the flaky and the failures
         // sections, and its failure block holds the flaky note in place of output.
         return r.with_retries()
             .start(1)
             .run_tries(after_tries(make_result(flaky, TestOutcome::passed()),
                                    {failed_try(TestOutcome::failed(), "first\n")}, 2, true))
             .finish();
       },
       "\nrunning 1 test\ntest b_flaky ... FAILED (flaky: passed on try 2 of 2)\n"
       "\nflaky:\n\n---- b_flaky stdout (try 1 of 2) ----\nfirst\n\n\nflaky:\n    b_flaky\n"
       "\nfailures:\n\n---- b_flaky stdout (try 2 of 2) ----\nnote: flaky: passed on try 2 of 2\n"
       "\nfailures:\n    b_flaky\n"
       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; 1 "
       "flaky; finished in 1.23s\n\n",
       false},
      {"retries on and nothing flaky: the summary is as without", plain(), false,
       [&](FakeRun& r) {
         // A test that failed every try is not flaky, so neither a flaky section nor a flaky count
         // appears, but its word still shows "2 tries".
         return r.with_retries()
             .start(2)
             .run(make_result(steady, TestOutcome::passed()))
             .run_tries(after_tries(make_result(slow, TestOutcome::time_limit_failed()),
                                    {failed_try(TestOutcome::time_limit_failed(), "")}, 2))
             .finish();
       },
       "\nrunning 2 tests\ntest a_steady ... ok\n"
       "test d_slow ... FAILED (time limit exceeded; 2 tries)\n"
       "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    d_slow\n"
       "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
       "finished in 1.23s\n\n",
       false},
  };
  for (const auto& c : cases) check_pretty(c);
}

TEST(PrettyWriter, SectionsSortNamesByBytesAndDecodeOutputLossily) {
  // Expected in place of the invalid 0xFF byte in beta's output.
  const std::string fffd = "\xEF\xBF\xBD";
  const auto beta = integration_test("beta");
  const auto zulu = integration_test("Zulu");
  const auto alpha_long = integration_test("alpha_long");
  const auto alpha = integration_test("alpha");
  const auto accented = integration_test("\xC3\xA9t\xC3\xA9");
  const auto zeta = integration_test("zeta");
  check_pretty(
      {"failures", plain(true), false,
       [&](FakeRun& r) {
         // Multi-threaded and driven with finished alone, so the lines come in completion order.
         // The name list is sorted by bytes: Zulu comes before the lowercase names, alpha before
         // alpha_long, and the name that begins with byte 0xC3 comes last because 0xC3 is above
         // every ASCII byte. The output blocks keep completion order, and beta's output, which has
         // no final newline, gets one with no blank line after it.
         return r.start(6)
             .finished(make_result(beta, TestOutcome::failed(), "b\xFFout"))
             .finished(make_result(accented, TestOutcome::failed()))
             .finished(make_result(zulu, TestOutcome::failed()))
             .finished(make_result(alpha_long, TestOutcome::failed(), "x\n"))
             .finished(make_result(zeta, TestOutcome::failed()))
             .finished(make_result(alpha, TestOutcome::failed()))
             .finish();
       },
       "\nrunning 6 tests\ntest beta ... FAILED\ntest \xC3\xA9t\xC3\xA9 ... FAILED\n"
       "test Zulu ... FAILED\ntest alpha_long ... FAILED\ntest zeta ... FAILED\n"
       "test alpha ... FAILED\n"
       "\nfailures:\n"
       "\n---- beta stdout ----\nb" +
           fffd +
           "out\n---- alpha_long stdout ----\nx\n\n"
           "\nfailures:\n    Zulu\n    alpha\n    alpha_long\n    beta\n    zeta\n"
           "    \xC3\xA9t\xC3\xA9\n"
           "\ntest result: FAILED. 0 passed; 6 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in 1.23s\n\n",
       false});
}

TEST(PrettyWriter, ShowOutputWritesSuccesses) {
  const auto a = integration_test("alpha");
  const auto b = integration_test("beta");
  const auto ign = ignored_test("gamma");
  const std::string summary_2 =
      "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
      "in 1.23s\n\n";
  const PrettyCase cases[] = {
      {"passed tests without output", plain(), true,
       [&](FakeRun& r) {
         // With show_output the successes section lists the passed tests sorted by name, and a
         // test without output gets no block.
         return r.start(2)
             .run(make_result(b, TestOutcome::passed()))
             .run(make_result(a, TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\ntest beta ... ok\ntest alpha ... ok\n"
       "\nsuccesses:\n\nsuccesses:\n    alpha\n    beta\n" +
           summary_2,
       true},
      {"passed test with output", plain(), true,
       [&](FakeRun& r) {
         return r.start(2)
             .run(make_result(a, TestOutcome::passed(), "hi\n"))
             .run(make_result(b, TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\ntest alpha ... ok\ntest beta ... ok\n"
       "\nsuccesses:\n\n---- alpha stdout ----\nhi\n\n\nsuccesses:\n    alpha\n    beta\n" +
           summary_2,
       true},
      {"no passed test: only the headings", plain(), true,
       [&](FakeRun& r) {
         // With show_output the successes headings are written even when no test passed.
         return r.start(1).run(make_result(ign, TestOutcome::ignored())).finish();
       },
       "\nrunning 1 test\ntest gamma ... ignored\n\nsuccesses:\n\nsuccesses:\n"
       "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished "
       "in 1.23s\n\n",
       true},
      {"without show-output a passing test's output is not shown", plain(), false,
       [&](FakeRun& r) {
         // The same run as above without show_output: the "hi" output is nowhere in the text.
         return r.start(2)
             .run(make_result(a, TestOutcome::passed(), "hi\n"))
             .run(make_result(b, TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\ntest alpha ... ok\ntest beta ... ok\n" + summary_2, true},
  };
  for (const auto& c : cases) check_pretty(c);
}

TEST(PrettyWriter, ThreadingDecidesWhenTheNameIsWritten) {
  const auto a = integration_test("alpha");
  const auto b = integration_test("beta");
  const auto c = integration_test("gamma");
  check_pretty(
      {"multi-threaded: whole lines in completion order", colour(true), false,
       [&](FakeRun& r) {
         // In multi-threaded mode the started hooks write nothing, so the long-running warning
         // stands on its own line and each result line is written whole, in the order the tests
         // finish.
         return r.start(3)
             .started(a)
             .started(b)
             .started(c)
             .still_running(c)
             .finished(make_result(b, TestOutcome::passed()))
             .finished(make_result(a, TestOutcome::failed(), "boom\n"))
             .finished(make_result(c, TestOutcome::passed()))
             .finish();
       },
       "\nrunning 3 tests\n"
       "test gamma has been running for over 60 seconds\n"
       "test beta ... " +
           kOk +
           "\n"
           "test alpha ... " +
           kFailed +
           "\n"
           "test gamma ... " +
           kOk +
           "\n"
           "\nfailures:\n\n---- alpha stdout ----\nboom\n\n\nfailures:\n    alpha\n"
           "\ntest result: " +
           kFailed +
           ". 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n",
       false});

  // Single-threaded: the name reaches the console when the test starts, so
  // whatever an uncaptured test prints lands between the name and the word.
  Recording rec;
  // Driven hook by hook so the text can be checked between calls.
  const auto writer = pretty_writer(rec, plain());
  RunTally tally;
  writer->run_started(1, std::nullopt);
  writer->test_started(a);
  // After test_started alone, the name part is already on the console and flushed, with no
  // newline.
  EXPECT_EQ(rec.text, "\nrunning 1 test\ntest alpha ... ");
  EXPECT_TRUE(rec.all_flushed());
  writer->test_finished(make_result(a, TestOutcome::passed()), tally);
  EXPECT_EQ(rec.text, "\nrunning 1 test\ntest alpha ... ok\n");
  // Called after the line was completed so that the warning can be checked as a single whole
  // write.
  writer->test_still_running(a);
  EXPECT_EQ(rec.writes.back(), "test alpha has been running for over 60 seconds\n");
}

TEST(PrettyWriter, TestModeFollowsTheName) {
  auto expects_failure = integration_test("p");
  expects_failure.should_panic = ShouldPanic::kYes;
  auto compile_fail = integration_test("c");
  compile_fail.compile_fail = true;
  auto no_run = integration_test("n");
  no_run.no_run = true;
  // An ignored test shows no mode even when it expects failure.
  auto ignored_expects_failure = ignored_test("i");
  ignored_expects_failure.should_panic = ShouldPanic::kYes;
  // Each mode is written between the name and the dots, after " - ".
  const std::pair<TestDescriptor, std::string> cases[] = {
      {expects_failure, "test p - should fail ... "},
      {compile_fail, "test c - compile fail ... "},
      {no_run, "test n - compile ... "},
      {ignored_expects_failure, "test i ... "},
  };
  for (const auto& [desc, expected] : cases) {
    Recording rec;
    const auto writer = pretty_writer(rec, plain());
    writer->test_started(desc);
    EXPECT_EQ(rec.text, expected);
  }
}

TEST(PrettyWriter, TimeSuffixFollowsThresholds) {
  auto unknown = integration_test("u");
  unknown.test_type = TestType::kUnknown;
  const auto t = integration_test("t");
  struct Case {
    std::string name;
    Console settings;
    TestResult result;
    std::string expected_line;
  };
  // With default TimeOptions an integration test turns yellow at 500 ms and red at 1000 ms, both
  // thresholds inclusive; the unknown type uses 60 s and 120 s. Times have three decimals, so 5.4
  // ms shows as 0.005s, and a coloured suffix carries its leading space inside the markup.
  const Case cases[] = {
      {"below warn", timed(true), make_result(t, TestOutcome::passed(), "", milliseconds(200)),
       "test t ... " + kOk + " <0.200s>\n"},
      {"warn at the threshold", timed(true),
       make_result(t, TestOutcome::passed(), "", milliseconds(500)),
       "test t ... " + kOk + "<fg:3> <0.500s><reset>\n"},
      {"critical at the threshold", timed(true),
       make_result(t, TestOutcome::passed(), "", milliseconds(1000)),
       "test t ... " + kOk + "<fg:1> <1.000s><reset>\n"},
      {"failed with a short time", timed(true),
       make_result(t, TestOutcome::failed(), "", std::chrono::nanoseconds(5'400'000)),
       "test t ... " + kFailed + " <0.005s>\n"},
      {"unknown type warns at 60 s", timed(true),
       make_result(unknown, TestOutcome::passed(), "", seconds(61)),
       "test u ... " + kOk + "<fg:3> <61.000s><reset>\n"},
      {"unknown type below 60 s", timed(true),
       make_result(unknown, TestOutcome::passed(), "", seconds(12)),
       "test u ... " + kOk + " <12.000s>\n"},
      {"unknown type critical at 120 s", timed(true),
       make_result(unknown, TestOutcome::passed(), "", seconds(120)),
       "test u ... " + kOk + "<fg:1> <120.000s><reset>\n"},
      {"no colour: plain suffix", timed(false),
       make_result(t, TestOutcome::passed(), "", milliseconds(1500)), "test t ... ok <1.500s>\n"},
      {"no execution time: no suffix", timed(true), make_result(t, TestOutcome::passed()),
       "test t ... " + kOk + "\n"},
      {"no time options: no suffix", colour(),
       make_result(t, TestOutcome::passed(), "", milliseconds(1500)), "test t ... " + kOk + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording rec;
    const auto writer = pretty_writer(rec, c.settings);
    RunTally tally;
    // timed is single-threaded, so test_started writes the name part and test_finished completes
    // the line.
    writer->test_started(c.result.desc);
    writer->test_finished(c.result, tally);
    EXPECT_EQ(rec.text, c.expected_line);
    EXPECT_TRUE(rec.all_flushed());
  }

  // Thresholds come from the writer's time options, per test type.
  TimeOptions strict;
  // The integration thresholds become 100 ms for warn and 150 ms for critical, so 120 ms turns
  // yellow where the defaults would leave it plain.
  strict.integration = {milliseconds(100), milliseconds(150)};
  Recording rec;
  // This writer is multi-threaded, so test_finished alone writes the whole line.
  const auto writer = pretty_writer(rec, {true, {true, strict, {}}});
  RunTally tally;
  writer->test_finished(make_result(t, TestOutcome::passed(), "", milliseconds(120)), tally);
  EXPECT_EQ(rec.text, "test t ... " + kOk + "<fg:3> <0.120s><reset>\n");
}

TEST(PrettyWriter, ListingEndsWithCountLine) {
  auto bench = integration_test("bench_one");
  struct Case {
    std::string name;
    std::vector<std::pair<TestDescriptor, std::string>> listed;
    ListingTally tally;
    std::string expected;
  };
  // The first two counts of ListingTally are the tests and benchmarks that the count line shows.
  const Case cases[] = {
      {"two tests",
       {{integration_test("alpha"), "test"}, {integration_test("beta"), "test"}},
       {2, 0, 0},
       "alpha: test\nbeta: test\n\n2 tests, 0 benchmarks\n"},
      {"one test",
       {{integration_test("alpha"), "test"}},
       {1, 0, 0},
       "alpha: test\n\n1 test, 0 benchmarks\n"},
      {"nothing listed", {}, {0, 0, 0}, "0 tests, 0 benchmarks\n"},
      {"one benchmark",
       {{bench, "benchmark"}},
       {0, 1, 0},
       "bench_one: benchmark\n\n0 tests, 1 benchmark\n"},
  };
  // The pretty and the JUnit listing writers must produce the same listing text, and they write to
  // a sink rather than to a terminal.
  for (const OutputFormat format : {OutputFormat::kPretty, OutputFormat::kJunit}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Recording rec;
      RecordingSink sink(rec);
      const auto writer = make_listing_writer(format, sink);
      writer->listing_started();
      for (const auto& [desc, kind] : c.listed) writer->test_listed(desc, kind);
      writer->listing_finished(c.tally);
      EXPECT_EQ(rec.text, c.expected);
      EXPECT_TRUE(rec.all_flushed());
    }
  }
}

}  // namespace
}  // namespace runner::report
