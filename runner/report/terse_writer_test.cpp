/*
 * Drives the terse console writer through FakeRun scripts and compares the recorded terminal text
 * with the whole expected output, with colour tags where colour is on. The table cases cover
 * marks, the count that ends each line of 87 marks, failed lines, the running-long warning, the
 * failures, flaky and successes sections, the note for a lone ignored test and the shuffle header.
 * Other tests check the launcher note and the listing writer. Every check also requires each piece
 * of text to have been flushed before the next was written.
 */
#include "runner/report/terse_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::FakeRun;
using testing::ignored_test;
using testing::integration_test;
using testing::make_result;
using testing::Recording;
using testing::recording_terminal;

// Builds the summary tail every case ends with. The 1.23s is what the scripts' finish() produces
// when given no duration.
std::string summary(const std::string& verdict, const std::string& counts,
                    const std::string& flaky = "") {
  return "\ntest result: " + verdict + ". " + counts + "; 0 measured; 0 filtered out" + flaky +
         "; finished in 1.23s\n\n";
}

// script runs the steps and returns finish()'s verdict, which must match success.
struct TerseCase {
  std::string name;
  bool use_colour;
  bool show_output;
  std::function<bool(FakeRun&)> script;
  std::string expected;
  bool success;
};

void check_terse(const TerseCase& c) {
  SCOPED_TRACE(c.name);
  Recording rec;
  // Terse never writes a name at test start, however many threads run.
  const auto writer = make_console_writer(
      OutputFormat::kTerse, recording_terminal(rec, c.use_colour), {false, TimeOptions{}, {}});
  // show_output reaches the run's tally, and run_finished writes the successes section only when
  // it is set.
  FakeRun run(*writer, c.show_output);
  EXPECT_EQ(c.script(run), c.success);
  EXPECT_EQ(rec.text, c.expected);
  EXPECT_TRUE(rec.all_flushed()) << "a piece of text was not flushed before the next one";
}

// Passes tests named t0, t1 and so on, and returns the run so calls can be chained.
FakeRun& pass_many(FakeRun& r, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    r.run(make_result(integration_test("t" + std::to_string(i)), TestOutcome::passed()));
  }
  return r;
}

TEST(TerseWriter, MarksAndProgressLines) {
  const auto f = integration_test("f");
  const auto slow = integration_test("slow");
  const TerseCase cases[] = {
      {"coloured marks", true, false,
       [&](FakeRun& r) {
         // With colour, a passing mark is green (<fg:2>) and an ignored mark yellow (<fg:3>).
         return r.start(2)
             .run(make_result(integration_test("a"), TestOutcome::passed()))
             .run(make_result(ignored_test("b"), TestOutcome::ignored()))
             .finish();
       },
       "\nrunning 2 tests\n<fg:2>.<reset><fg:3>i<reset>" +
           summary("<fg:2>ok<reset>", "1 passed; 0 failed; 1 ignored"),
       true},
      {"88 tests: 87 marks, the progress count, one mark", false, false,
       [&](FakeRun& r) { return pass_many(r.start(88), 88).finish(); },
       "\nrunning 88 tests\n" + std::string(87, '.') + " 87/88\n." +
           summary("ok", "88 passed; 0 failed; 0 ignored"),
       true},
      {"a failure after 5 marks ends the progress line first", true, false,
       [&](FakeRun& r) {
         // After 5 marks the column is not 0, so " 5/7" ends the line before the failed line.
         pass_many(r.start(7), 5).run(make_result(f, TestOutcome::failed()));
         return pass_many(r, 1).finish();
       },
       "\nrunning 7 tests\n" + std::string("<fg:2>.<reset>") + "<fg:2>.<reset><fg:2>.<reset>" +
           "<fg:2>.<reset><fg:2>.<reset> 5/7\nf --- <fg:1>FAILED<reset>\n<fg:2>.<reset>" +
           "\nfailures:\n\nfailures:\n    f\n" +
           summary("<fg:1>FAILED<reset>", "6 passed; 1 failed; 0 ignored"),
       false},
      {"a failed line counts towards the next progress count", false, false,
       [&](FakeRun& r) {
         // The failed line counts as reported, so after 87 more marks the count reads 88/89 rather
         // than 87/89.
         r.start(89).run(make_result(f, TestOutcome::failed(), "why\n"));
         return pass_many(r, 88).finish();
       },
       "\nrunning 89 tests\nf --- FAILED\n" + std::string(87, '.') + " 88/89\n." +
           "\nfailures:\n\n---- f stdout ----\nwhy\n\n\nfailures:\n    f\n" +
           summary("FAILED", "88 passed; 1 failed; 0 ignored"),
       false},
      {"running-long warning keeps the column", false, false,
       [&](FakeRun& r) {
         // The warning leaves the column alone: 3 marks before it plus 84 after make 87, which
         // triggers " 87/88".
         pass_many(r.start(88), 3).still_running(slow);
         pass_many(r, 84);
         return r.run(make_result(slow, TestOutcome::passed())).finish();
       },
       "\nrunning 88 tests\n...test slow has been running for over 60 seconds\n" +
           std::string(84, '.') + " 87/88\n." + summary("ok", "88 passed; 0 failed; 0 ignored"),
       true},
      {"only time-limit failures: empty failures section", false, false,
       [&](FakeRun& r) {
         // A time-limit failure is counted but has no name or output in the failures section,
         // which is left with only its two headings.
         return r.start(2)
             .run(make_result(integration_test("a"), TestOutcome::passed()))
             .run(make_result(slow, TestOutcome::time_limit_failed(), "slow output\n"))
             .finish();
       },
       "\nrunning 2 tests\n. 1/2\nslow --- FAILED\n\nfailures:\n\nfailures:\n" +
           summary("FAILED", "1 passed; 1 failed; 0 ignored"),
       false},
      {"failed with message", false, false,
       [&](FakeRun& r) {
         // A failure message is shown as a "note:" line after the test's output.
         return r.start(1)
             .run(make_result(f, TestOutcome::failed_with("wrong text"), "out\n"))
             .finish();
       },
       "\nrunning 1 test\nf --- FAILED\n\nfailures:\n\n---- f stdout ----\nout\nnote: wrong "
       "text\n\nfailures:\n    f\n" +
           summary("FAILED", "0 passed; 1 failed; 0 ignored"),
       false},
      {"show-output lists successes", false, true,
       [&](FakeRun& r) {
         // Only b said something, so only b gets an output block. The name list is sorted, a
         // before b, although b ran first.
         return r.start(2)
             .run(make_result(integration_test("b"), TestOutcome::passed(), "said b"))
             .run(make_result(integration_test("a"), TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\n..\nsuccesses:\n\n---- b stdout ----\nsaid b\n\nsuccesses:\n    a\n    "
       "b\n" +
           summary("ok", "2 passed; 0 failed; 0 ignored"),
       true},
      {"a flaky test is a pass mark; its failed try in the flaky section", false, false,
       [&](FakeRun& r) {
         // The test passes on a later try, so it gets a "." mark. Its failed try 1 of 3 goes to
         // the flaky section, and the summary adds "; 1 flaky".
         return r.with_retries()
             .start(2)
             .run_tries(
                 testing::after_tries(make_result(f, TestOutcome::passed()),
                                      {testing::failed_try(TestOutcome::failed(), "first\n")}, 3))
             .run(make_result(integration_test("a"), TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\n..\nflaky:\n\n---- f stdout (try 1 of 3) ----\nfirst\n\n"
       "\nflaky:\n    f\n" +
           summary("ok", "2 passed; 0 failed; 0 ignored", "; 1 flaky"),
       true},
      {"shuffled header", false, false, [&](FakeRun& r) { return r.start(0, 7).finish(); },
       "\nrunning 0 tests (shuffle seed: 7)\n" + summary("ok", "0 passed; 0 failed; 0 ignored"),
       true},
  };
  for (const auto& c : cases) check_terse(c);
}

// With a launcher, a run with failures names it after the failures section.
TEST(TerseWriter, ALauncherIsNamedAfterTheFailures) {
  // The same single-test run is checked with a failure and with a pass.
  for (const bool failing : {true, false}) {
    Recording rec;
    const auto writer = make_console_writer(OutputFormat::kTerse, recording_terminal(rec, false),
                                            {false, std::nullopt, "strace -f"});
    FakeRun run(*writer, false);
    run.start(1).run(make_result(integration_test("a"),
                                 failing ? TestOutcome::failed() : TestOutcome::passed()));
    EXPECT_EQ(run.finish(), !failing);
    // Expected between the list of failed names and the summary.
    const std::string note = "note: every tool run went through the launcher `strace -f`\n";
    if (failing) {
      EXPECT_NE(rec.text.find("\nfailures:\n    a\n" + note + "\ntest result: FAILED."),
                std::string::npos)
          << rec.text;
    } else {
      // Without failures, the launcher is never mentioned.
      EXPECT_EQ(rec.text.find("note:"), std::string::npos) << rec.text;
    }
  }
}

// The ignore note appears only when exactly one test was selected and it was ignored with a
// message. It comes after the summary.
TEST(TerseWriter, LoneIgnoredNote) {
  const auto with_message = ignored_test("only", "needs network");
  const auto without_message = ignored_test("only");
  const TerseCase cases[] = {
      {"one selected test, ignored with a message", false, false,
       [&](FakeRun& r) {
         return r.start(1).run(make_result(with_message, TestOutcome::ignored())).finish();
       },
       "\nrunning 1 test\ni" + summary("ok", "0 passed; 0 failed; 1 ignored") +
           "test: only, ignore_message: needs network\n\n",
       true},
      {"no message: no note", false, false,
       [&](FakeRun& r) {
         return r.start(1).run(make_result(without_message, TestOutcome::ignored())).finish();
       },
       "\nrunning 1 test\ni" + summary("ok", "0 passed; 0 failed; 1 ignored"), true},
      {"two selected tests: no note", false, false,
       [&](FakeRun& r) {
         return r.start(2)
             .run(make_result(with_message, TestOutcome::ignored()))
             .run(make_result(integration_test("other"), TestOutcome::passed()))
             .finish();
       },
       "\nrunning 2 tests\ni." + summary("ok", "1 passed; 0 failed; 1 ignored"), true},
  };
  for (const auto& c : cases) check_terse(c);
}

TEST(TerseWriter, ListingHasNoCountLine) {
  Recording rec;
  testing::RecordingSink sink(rec);
  // The listing writer writes a "name: kind" line per test and nothing when the listing finishes.
  const auto writer = make_listing_writer(OutputFormat::kTerse, sink);
  writer->listing_started();
  writer->test_listed(integration_test("alpha"), "test");
  writer->test_listed(integration_test("beta"), "test");
  writer->listing_finished({2, 0, 0});
  EXPECT_EQ(rec.text, "alpha: test\nbeta: test\n");
  EXPECT_TRUE(rec.all_flushed());
}

}  // namespace
}  // namespace runner::report
