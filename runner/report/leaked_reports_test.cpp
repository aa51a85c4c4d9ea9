// Processes a test left running (TestResult::leaked, and each earlier try's)
// in every format: a line per process after the console's result line and
// a count in its summary, a "leaked" array on the JSON event, suite
// properties and the test's <system-err> in JUnit, a warning annotation.
// Without a leak nothing changes (the golden tests of each writer).

#include <gtest/gtest.h>

#include <string>

#include "runner/report/github_annotations.hpp"
#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::FakeRun;
using testing::integration_test;
using testing::make_result;
using testing::Recording;

const LeakedProcess kDaemon{41, "kiv-daemon --serve", "kiv setup a"};
const LeakedProcess kHelper{42, "sleep 7", "kiv list"};

// b_leaky passed on its second try; its first try (failed) left the helper,
// its second the daemon. a_clean beside it left nothing.
bool run_leaky(ReportWriter& writer) {
  FakeRun run(writer);
  TestResult leaky =
      testing::after_tries(make_result(integration_test("b_leaky"), TestOutcome::passed()),
                           {testing::failed_try(TestOutcome::failed_with("no"), "try 1\n")}, 2);
  leaky.failed_tries.front().leaked = {kHelper};
  leaky.leaked = {kDaemon};
  return run.with_retries()
      .start(2)
      .run(make_result(integration_test("a_clean"), TestOutcome::passed()))
      .run_tries(leaky)
      .finish();
}

TEST(LeakedReports, ConsoleLinesFollowTheResultAndTheSummaryCountsEachTry) {
  const std::string lines =
      "    leaked: pid 42 sleep 7 (started by kiv list)\n"
      "    leaked: pid 41 kiv-daemon --serve (started by kiv setup a)\n";
  const std::string summary =
      "0 filtered out; 1 flaky; 2 tests leaked processes; finished in 1.23s\n";
  {
    Recording rec;
    const auto writer = make_console_writer(
        OutputFormat::kPretty, testing::recording_terminal(rec, false), {false, std::nullopt, {}});
    EXPECT_TRUE(run_leaky(*writer));
    EXPECT_NE(rec.text.find("test a_clean ... ok\ntest b_leaky ... ok (flaky: passed on try 2 "
                            "of 2)\n" +
                            lines + "\n"),
              std::string::npos)
        << rec.text;
    EXPECT_NE(rec.text.find(summary), std::string::npos) << rec.text;
  }
  {
    Recording rec;
    const auto writer = make_console_writer(
        OutputFormat::kTerse, testing::recording_terminal(rec, false), {false, std::nullopt, {}});
    EXPECT_TRUE(run_leaky(*writer));
    EXPECT_NE(rec.text.find("\n.. 2/2\n" + lines), std::string::npos) << rec.text;
    EXPECT_NE(rec.text.find(summary), std::string::npos) << rec.text;
  }
}

TEST(LeakedReports, DocumentsAndAnnotationsNameEachProcess) {
  {
    Recording rec;
    const auto writer = make_document_writer(OutputFormat::kJson, testing::recording_sink(rec));
    EXPECT_TRUE(run_leaky(*writer));
    EXPECT_NE(rec.text.find(R"({ "type": "test", "name": "a_clean", "event": "ok" })"
                            "\n"),
              std::string::npos)
        << rec.text;
    EXPECT_NE(
        rec.text.find(
            R"(, "leaked": [{ "pid": 42, "command": "sleep 7", "started_by": "kiv list" }, )"
            R"({ "pid": 41, "command": "kiv-daemon --serve", "started_by": "kiv setup a" }] })"
            "\n"),
        std::string::npos)
        << rec.text;
  }
  {
    Recording rec;
    const auto writer = make_document_writer(OutputFormat::kJunit, testing::recording_sink(rec));
    EXPECT_TRUE(run_leaky(*writer));
    EXPECT_NE(
        rec.text.find(R"x(<properties><property name="leaked" value="b_leaky: pid 42 sleep 7 )x"
                      R"x((started by kiv list)"/><property name="leaked" value="b_leaky: )x"
                      R"x(pid 41 kiv-daemon --serve (started by kiv setup a)"/></properties>)x"
                      R"x(<testcase classname="integration" name="a_clean" time="0"/>)x"),
        std::string::npos)
        << rec.text;
    // Line feeds leave the CDATA sections, as in every other output.
    EXPECT_NE(rec.text.find("<system-err><![CDATA[    leaked: pid 42 sleep 7 (started by kiv "
                            "list)]]>&#xA;<![CDATA[    leaked: pid 41 kiv-daemon --serve (started "
                            "by kiv setup a)]]>&#xA;<![CDATA[]]></system-err></testcase>"),
              std::string::npos)
        << rec.text;
  }
  {
    Recording rec;
    AnnotationWriter writer(testing::recording_sink(rec));
    EXPECT_TRUE(run_leaky(writer));
    EXPECT_NE(rec.text.find("::warning title=b_leaky (leaked)::left a process running after the "
                            "test: pid 42 sleep 7 (started by kiv list)\n::warning title=b_leaky "
                            "(leaked)::left a process running after the test: pid 41 kiv-daemon "
                            "--serve (started by kiv setup a)\n"),
              std::string::npos)
        << rec.text;
  }
}

}  // namespace
}  // namespace runner::report
