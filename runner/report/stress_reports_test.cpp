// A stress run in every report: the console's line per test, failures
// section and summary; the JSON events; the JUnit test cases; the log line;
// the progress line only where the writer was told the console is a terminal.

#include <gtest/gtest.h>

#include <string>

#include "runner/report/github_annotations.hpp"
#include "runner/report/log_lines.hpp"
#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using testing::FakeRun;
using testing::integration_test;
using testing::Recording;
using testing::stressed;

FailedRepetition failed_at(std::size_t repetition, std::string output,
                           TestOutcome outcome = TestOutcome::failed()) {
  return {repetition, testing::failed_try(std::move(outcome), std::move(output),
                                          FirstNotice{"tests/t.rs", 7, 3, "boom"})};
}

// A stress run's console writes each test's line whole at its end.
WriterSettings whole_lines() {
  WriterSettings settings;
  settings.multi_threaded = true;
  return settings;
}

// One passing test and one that failed repetitions 3 and 9 of 20.
void drive(ReportWriter& writer) {
  FakeRun run(writer);
  // Starts a stress run of 2 tests with no shuffle seed. The 5 becomes "5 filtered out" in the
  // console summaries and filtered_out in the JSON suite event.
  run.with_stress().start(2, std::nullopt, 5);
  // calm passes all 20 repetitions in 500 ms, which the JUnit report shows as time="0.5".
  run.run_stress(stressed(integration_test("calm"), 20, 0, {}, milliseconds(500)));
  // racy fails 2 of 20 repetitions and keeps both. Repetition 9 carries the message "took too
  // long", which appears as a "note:" line on the console, as "message" in JSON and as the
  // rerunFailure message in JUnit.
  run.run_stress(stressed(
      integration_test("racy"), 20, 2,
      {failed_at(3, "third\n"), failed_at(9, "ninth\n", TestOutcome::failed_with("took too long"))},
      milliseconds(1500)));
  // The 2000 ms gives "finished in 2.00s", the stress part's "in 2.0s" and the JSON exec_time of
  // 2.
  run.finish(milliseconds(2000));
}

TEST(StressReports, PrettyAndTerseConsoles) {
  // Each kept repetition gets its own stdout block headed with its number out of 20. The plain
  // list of failed test names follows, as in a run without stress.
  const std::string failures =
      "\nfailures:\n\n---- racy stdout (repetition 3 of 20) ----\nthird\n\n"
      "---- racy stdout (repetition 9 of 20) ----\nninth\nnote: took too long\n"
      "\nfailures:\n    racy\n";
  // The stress part sums both tests: 20 + 20 = 40 repetitions, of which 2 failed. 2 / 40 gives the
  // "5.0 %".
  const std::string summary =
      "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; "
      "finished in 2.00s; stress: 40 repetitions of 2 tests in 2.0s, 2 failed (5.0 %)\n\n";
  {
    Recording rec;
    // With whole lines the pretty writer puts the stress note after each result word, so a line is
    // written only once its test is done.
    const auto writer = make_console_writer(OutputFormat::kPretty,
                                            testing::recording_terminal(rec, false), whole_lines());
    drive(*writer);
    EXPECT_EQ(rec.text,
              "\nrunning 2 tests\ntest calm ... ok (20 of 20 passed)\n"
              "test racy ... FAILED (2 of 20 failed: repetitions 3, 9)\n" +
                  failures + summary);
  }
  {
    Recording rec;
    // Terse writes the passing test as a "." mark. The failed line first ends the unfinished
    // progress line with " 1/2".
    const auto writer =
        make_console_writer(OutputFormat::kTerse, testing::recording_terminal(rec, false), {});
    drive(*writer);
    EXPECT_EQ(rec.text, "\nrunning 2 tests\n. 1/2\nracy --- FAILED\n" + failures + summary);
  }
}

TEST(StressReports, PastTheKeptFailuresALineSaysHowManyAreLeftOut) {
  Recording rec;
  const auto writer = make_console_writer(OutputFormat::kPretty,
                                          testing::recording_terminal(rec, false), whole_lines());
  FakeRun run(*writer);
  run.with_stress().start(1);
  std::vector<FailedRepetition> kept;
  // Keeps one failure at every even repetition. The expected strings assume ten kept failures, at
  // repetitions 2 through 20.
  for (std::size_t i = 1; i <= kStressFailuresKept; ++i) kept.push_back(failed_at(i * 2, "x\n"));
  // Reports 13 failures while only the kept ones are listed, so 13 - 10 = 3 appear as "and 3
  // more".
  run.run_stress(stressed(integration_test("racy"), 100, 13, kept));
  run.finish();
  EXPECT_NE(rec.text.find("FAILED (13 of 100 failed: repetitions 2, 4, 6, 8, 10, 12, 14, 16, "
                          "18, 20 and 3 more)\n"),
            std::string::npos)
      << rec.text;
  // The left-out line follows the last kept block and comes before the list of failed names.
  EXPECT_NE(rec.text.find("---- racy stdout (repetition 20 of 100) ----\nx\n\n"
                          "3 more failed repetitions of racy are left out\n\n\nfailures:\n"),
            std::string::npos)
      << rec.text;
}

TEST(StressReports, TheProgressLineIsRewrittenInPlaceAndClearedBeforeOtherText) {
  // The same calls run once without a terminal and once with one. Only the terminal case may write
  // any "stress:" text.
  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "terminal" : "not a terminal");
    Recording rec;
    WriterSettings settings = whole_lines();
    settings.stress_progress = on_terminal;
    const auto writer = make_console_writer(OutputFormat::kPretty,
                                            testing::recording_terminal(rec, false), settings);
    writer->run_started(1, std::nullopt);
    writer->stress_progress({312, 500, 2, milliseconds(38000)});
    // This text is one character shorter than the previous one ("9s" against "38s"). The expected
    // output therefore pads it with a space, so the old last character is overwritten.
    writer->stress_progress({313, 500, 2, milliseconds(9000)});
    writer->test_started(integration_test("racy"));
    // An engaged stress record marks the tally as a stress run's tally.
    RunTally tally;
    tally.stress.emplace();
    writer->test_finished(stressed(integration_test("racy"), 500, 0), tally);
    if (!on_terminal) {
      EXPECT_EQ(rec.text.find("stress:"), std::string::npos) << rec.text;
      continue;
    }
    // The 42 spaces are the length of the first progress text, "stress: 312/500 repetitions, 2
    // failed, 38s". They blank the progress line before the test's result line is written over it.
    EXPECT_EQ(rec.text,
              "\nrunning 1 test\n\rstress: 312/500 repetitions, 2 failed, 38s"
              "\rstress: 313/500 repetitions, 2 failed, 9s "
              "\r" +
                  std::string(42, ' ') + "\r" + "test racy ... ok (500 of 500 passed)\n");
  }
}

TEST(StressReports, JsonEvents) {
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJson, testing::recording_sink(rec));
  drive(*writer);
  // Each kept failed repetition becomes a "repetition" event between the test's start and its
  // final event. The suite event carries the stress totals 40 and 2.
  EXPECT_EQ(rec.text,
            R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "calm" }
{ "type": "test", "name": "calm", "event": "ok", "repetitions": 20, "failed_repetitions": 0 }
{ "type": "test", "event": "started", "name": "racy" }
{ "type": "test", "event": "repetition", "name": "racy", "repetition": 3, "stdout": "third\n" }
{ "type": "test", "event": "repetition", "name": "racy", "repetition": 9, "stdout": "ninth\n", "message": "took too long" }
{ "type": "test", "name": "racy", "event": "failed", "repetitions": 20, "failed_repetitions": 2 }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 5, "exec_time": 2, "stress": { "repetitions": 40, "failed": 2 } }
)");
}

TEST(StressReports, JunitTestCasesAndTheirSchema) {
  Recording rec;
  const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
  drive(*writer);
  // Expects the summary failure message of the stress record and a rerunFailure for repetition 9
  // with its message. Repetition 3's output is the test case's own system-out, with the trailing
  // newline written as &#xA; between CDATA sections.
  EXPECT_NE(
      rec.text.find(
          R"(<testcase classname="integration" name="calm" time="0.5"/>)"
          R"(<testcase classname="integration" name="racy" time="1.5"><failure message="failed 2 of 20 repetitions" type="assert"/>)"
          R"(<rerunFailure message="took too long" type="assert"><system-out><![CDATA[ninth]]>&#xA;<![CDATA[]]></system-out></rerunFailure>)"
          R"(<system-out><![CDATA[third]]>&#xA;<![CDATA[]]></system-out></testcase>)"),
      std::string::npos)
      << rec.text;
  // Schema validation needs the xmllint tool, so the test is skipped when it cannot be found.
  if (!testing::tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  testing::TempDir dir;
  const auto doc = dir.write_file("junit.xml", rec.text);
  const std::string schema = std::string(KIV_REPORT_TESTDATA_DIR) + "/jenkins-xunit-junit-10.xsd";
  // The "2>&1" captures xmllint's diagnostics too, so a failed validation prints them next to the
  // document.
  const testing::CommandResult valid =
      testing::run_shell("xmllint --noout --schema " + testing::shell_quote(schema) + " " +
                         testing::shell_quote(doc.string()) + " 2>&1");
  EXPECT_EQ(valid.status, 0) << valid.output << rec.text;
}

TEST(StressReports, LogLineAndAnnotation) {
  const TestResult racy =
      stressed(integration_test("racy"), 20, 2, {failed_at(3, "third\n"), failed_at(9, "")});
  // The log line reuses the console's stress note after "failed" and the test name.
  EXPECT_EQ(log_line(racy), "failed racy (2 of 20 failed: repetitions 3, 9)\n");
  EXPECT_EQ(log_line(stressed(integration_test("calm"), 5, 0)), "ok calm (5 of 5 passed)\n");
  // Where and why the first failed repetition failed.
  EXPECT_EQ(annotation_line(racy), "::error file=tests/t.rs,line=7,col=3,title=racy::boom\n");
}

}  // namespace
}  // namespace runner::report
