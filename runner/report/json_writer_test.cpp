/*
 * Checks the JSON event stream line by line. Each table case builds a fresh writer over a
 * Recording, sends it one event and compares the single write against the exact expected line,
 * including field order, escapes and number forms. Small lambdas wrap results and tallies into
 * events so the tables stay declarative. ExecTimeNumbers drives the same durations through test
 * lines and suite lines to show both use one number form. The last two tests are skipped when jq
 * is not installed; they feed a whole run and a whole listing to jq to prove that every line
 * parses as JSON and that strings come back as sent.
 */
#include "runner/report/json_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "runner/report/make_writer.hpp"
#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::CommandResult;
using testing::FakeRun;
using testing::ignored_test;
using testing::integration_test;
using testing::make_result;
using testing::Recording;
using testing::run_shell;
using testing::shell_quote;
using testing::TempDir;
using testing::tool_available;

// Goes through make_document_writer rather than building a JsonWriter directly, so every test also
// covers that kJson selects this writer.
std::unique_ptr<ReportWriter> json_writer(Recording& rec) {
  return make_document_writer(OutputFormat::kJson, testing::recording_sink(rec));
}

// One table row: name labels failures through SCOPED_TRACE, event is applied to a fresh writer,
// and line is the exact text expected, trailing newline included.
struct LineCase {
  std::string name;
  std::function<void(ReportWriter&)> event;
  std::string line;
};

// Each case gets its own Recording and writer, so no state carries over between rows. Requiring
// exactly one write checks that a line is never split across writes. Comparing rec.text as well
// checks that nothing but that write, such as a colour call, reached the sink, and all_flushed()
// checks that the line was flushed.
void check_lines(const LineCase* begin, const LineCase* end) {
  for (const LineCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    Recording rec;
    const auto writer = json_writer(rec);
    c->event(*writer);
    ASSERT_EQ(rec.writes.size(), 1u) << "each line is one write";
    EXPECT_EQ(rec.writes[0], c->line);
    EXPECT_EQ(rec.text, c->line) << "no colour calls";
    EXPECT_TRUE(rec.all_flushed());
  }
}

TEST(JsonWriter, ListingAndRunEventLines) {
  const auto setup = integration_test("native_setup");
  const auto ign = ignored_test("later", "needs \"net\"");
  RunTally ok_tally;
  // A tally with no failures, so run_finished must return true and print zero counts; 500 ms must
  // appear as exec_time 0.5.
  ok_tally.filtered_out = 22;
  ok_tally.elapsed = milliseconds(500);
  RunTally failed_tally;
  // One failure makes run_finished return false. total is set here, but the expected suite line
  // has no total field, and two seconds print as 2 with no fraction.
  failed_tally.total = 5;
  failed_tally.passed = 2;
  failed_tally.failed = 1;
  failed_tally.ignored = 1;
  failed_tally.measured = 1;
  failed_tally.filtered_out = 3;
  failed_tally.elapsed = seconds(2);
  // The seeded run_started rows show that shuffle_seed is written whenever the optional holds a
  // value, even 0, and that the largest uint64 prints in full; with nullopt the field is left out.
  // A test that is still running is reported with event "timeout".
  const LineCase cases[] = {
      {"listing started", [](ReportWriter& w) { w.listing_started(); },
       "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"},
      {"test listed", [&](ReportWriter& w) { w.test_listed(setup, "test"); },
       "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"native_setup\", \"ignore\": "
       "false, \"ignore_message\": \"\", \"source_path\": \"tests\\\\native_kiv.cpp\", "
       "\"start_line\": 10, \"start_col\": 4, \"end_line\": 10, \"end_col\": 20 }\n"},
      {"ignored test listed", [&](ReportWriter& w) { w.test_listed(ign, "test"); },
       "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"later\", \"ignore\": true, "
       "\"ignore_message\": \"needs \\\"net\\\"\", \"source_path\": "
       "\"tests\\\\native_kiv.cpp\", \"start_line\": 10, \"start_col\": 4, \"end_line\": 10, "
       "\"end_col\": 20 }\n"},
      {"listing finished",
       [](ReportWriter& w) {
         // The expected line reads tests 3, benchmarks 1, total 4 and ignored 2, so total is the
         // sum of the first two fields.
         w.listing_finished({3, 1, 2});
       },
       "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, \"benchmarks\": 1, "
       "\"total\": 4, \"ignored\": 2 }\n"},
      {"run started", [](ReportWriter& w) { w.run_started(22, std::nullopt); },
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 22 }\n"},
      {"run started with seed 0", [](ReportWriter& w) { w.run_started(0, 0); },
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, \"shuffle_seed\": 0 }\n"},
      {"run started with a large seed",
       [](ReportWriter& w) { w.run_started(3, 18446744073709551615u); },
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": "
       "18446744073709551615 }\n"},
      {"test started", [&](ReportWriter& w) { w.test_started(setup); },
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_setup\" }\n"},
      {"test still running", [&](ReportWriter& w) { w.test_still_running(setup); },
       "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"native_setup\" }\n"},
      {"run finished ok", [&](ReportWriter& w) { EXPECT_TRUE(w.run_finished(ok_tally)); },
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 0, "
       "\"measured\": 0, \"filtered_out\": 22, \"exec_time\": 0.5 }\n"},
      {"run finished failed", [&](ReportWriter& w) { EXPECT_FALSE(w.run_finished(failed_tally)); },
       "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, \"failed\": 1, \"ignored\": "
       "1, \"measured\": 1, \"filtered_out\": 3, \"exec_time\": 2 }\n"},
  };
  check_lines(std::begin(cases), std::end(cases));
}

TEST(JsonWriter, TestFinishedLines) {
  const auto t = integration_test("t");
  RunTally quiet;
  RunTally show;
  // show_output only matters for passing tests: the rows show failed tests listing stdout whenever
  // it is non-empty.
  show.show_output = true;
  // The returned closure holds the tally by reference, so quiet and show must outlive the table;
  // the result is moved into the closure.
  const auto finished = [](TestResult result, const RunTally& tally) {
    return
        [result = std::move(result), &tally](ReportWriter& w) { w.test_finished(result, tally); };
  };
  // Finished lines put name before event, unlike the started lines, which put event first.
  const std::string head = "{ \"type\": \"test\", \"name\": \"t\", \"event\": ";
  const LineCase cases[] = {
      {"passed", finished(make_result(t, TestOutcome::passed()), quiet), head + "\"ok\" }\n"},
      {"passed with output, no show-output",
       finished(make_result(t, TestOutcome::passed(), "hi\n"), quiet), head + "\"ok\" }\n"},
      {"passed with output and show-output",
       finished(make_result(t, TestOutcome::passed(), "hi\n"), show),
       head + "\"ok\", \"stdout\": \"hi\\n\" }\n"},
      {"passed without output and show-output",
       finished(make_result(t, TestOutcome::passed()), show), head + "\"ok\" }\n"},
      {"failed with output", finished(make_result(t, TestOutcome::failed(), "left: 1\n"), quiet),
       head + "\"failed\", \"stdout\": \"left: 1\\n\" }\n"},
      {"failed without output", finished(make_result(t, TestOutcome::failed()), quiet),
       head + "\"failed\" }\n"},
      {"failed with message: the message alone, no note",
       finished(make_result(t, TestOutcome::failed_with("expected \"x\""), "out\n"), quiet),
       head + "\"failed\", \"stdout\": \"out\\n\", \"message\": \"expected \\\"x\\\"\" }\n"},
      {"failed with message, no output",
       finished(make_result(t, TestOutcome::failed_with("m")), quiet),
       head + "\"failed\", \"message\": \"m\" }\n"},
      {"ignored", finished(make_result(ignored_test("t"), TestOutcome::ignored()), quiet),
       head + "\"ignored\" }\n"},
      {"ignored with message",
       finished(make_result(ignored_test("t", "slow\tnet"), TestOutcome::ignored()), quiet),
       head + "\"ignored\", \"message\": \"slow\\tnet\" }\n"},
      {"time limit",
       finished(make_result(t, TestOutcome::time_limit_failed(), "", milliseconds(1500)), quiet),
       head + "\"failed\", \"exec_time\": 1.5, \"reason\": \"time limit exceeded\" }\n"},
      {"time limit with output",
       finished(make_result(t, TestOutcome::time_limit_failed(), "o", seconds(3)), quiet),
       head + "\"failed\", \"exec_time\": 3, \"stdout\": \"o\", \"reason\": \"time limit "
              "exceeded\" }\n"},
      {"every escape in captured output",
       finished(
           make_result(t, TestOutcome::failed(),
                       std::string("q\" b\\ \x08\t\n\x0C\r \x1B[0m \x7F \x01 / \xC3\xA9 \xFF")),
           quiet),
       head + "\"failed\", \"stdout\": \"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u001b[0m \\u007f "
              "\\u0001 / \xC3\xA9 \xEF\xBF\xBD\" }\n"},
  };
  check_lines(std::begin(cases), std::end(cases));
}

// With retries: a line per retried try, the tries at the end of the final
// line, and the flaky count at the end of the suite's.
TEST(JsonWriter, RetriedTestLines) {
  using testing::after_tries;
  using testing::failed_try;
  const auto t = integration_test("t");
  RunTally quiet;
  RunTally retrying;
  // retries_on alone decides that the suite line carries a flaky count; the last row shows the
  // count is written even when it is zero.
  retrying.retries_on = true;
  retrying.passed = 2;
  retrying.flaky = 1;
  retrying.elapsed = seconds(1);
  const auto finished = [](TestResult result, const RunTally& tally) {
    return
        [result = std::move(result), &tally](ReportWriter& w) { w.test_finished(result, tally); };
  };
  // Wraps a failed try as a test_retrying event. The try number in the line is the number of
  // earlier failed tries in the result plus one: none gives try 1, one gives try 2.
  const auto retried = [](TestResult failed) {
    return [failed = std::move(failed)](ReportWriter& w) { w.test_retrying(failed); };
  };
  const std::string head = "{ \"type\": \"test\", \"name\": \"t\", \"event\": ";
  // Retry lines put event before name, followed by the try number.
  const std::string retry_head =
      "{ \"type\": \"test\", \"event\": \"retry\", \"name\": \"t\", \"try\": ";
  // Traced rows: one earlier failed try and a pass give a flaky "ok" line with tries 2, and the
  // pass's output stays hidden without show-output. Two earlier failed tries plus the final
  // failure give tries 3 and no flaky field. With the fourth after_tries argument set, the same
  // pass is reported as failed with the message "flaky: passed on try 2 of 2".
  const LineCase cases[] = {
      {"first try failed", retried(make_result(t, TestOutcome::failed(), "left: 1\n")),
       retry_head + "1, \"stdout\": \"left: 1\\n\" }\n"},
      {"second try failed with message, timed",
       retried(after_tries(make_result(t, TestOutcome::failed_with("m"), "", milliseconds(250)),
                           {failed_try(TestOutcome::failed(), "")}, 3)),
       retry_head + "2, \"exec_time\": 0.25, \"message\": \"m\" }\n"},
      {"a try over its time limit", retried(make_result(t, TestOutcome::time_limit_failed())),
       retry_head + "1, \"reason\": \"time limit exceeded\" }\n"},
      {"flaky",
       finished(after_tries(make_result(t, TestOutcome::passed(), "hi\n"),
                            {failed_try(TestOutcome::failed(), "")}, 3),
                quiet),
       head + "\"ok\", \"flaky\": true, \"tries\": 2 }\n"},
      {"flaky failing the run",
       finished(after_tries(make_result(t, TestOutcome::passed()),
                            {failed_try(TestOutcome::failed(), "")}, 2, true),
                quiet),
       head + "\"failed\", \"message\": \"flaky: passed on try 2 of 2\", \"flaky\": true, "
              "\"tries\": 2 }\n"},
      {"failed every try",
       finished(
           after_tries(
               make_result(t, TestOutcome::failed_with("m"), "o"),
               {failed_try(TestOutcome::failed(), ""), failed_try(TestOutcome::failed(), "")}, 3),
           quiet),
       head + "\"failed\", \"stdout\": \"o\", \"message\": \"m\", \"tries\": 3 }\n"},
      {"suite with retries on", [&](ReportWriter& w) { EXPECT_TRUE(w.run_finished(retrying)); },
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 2, \"failed\": 0, \"ignored\": 0, "
       "\"measured\": 0, \"filtered_out\": 0, \"exec_time\": 1, \"flaky\": 1 }\n"},
      {"suite with retries on and nothing flaky",
       [&](ReportWriter& w) {
         // Copies the shared tally so the change stays local to this row.
         RunTally none = retrying;
         none.flaky = 0;
         EXPECT_TRUE(w.run_finished(none));
       },
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 2, \"failed\": 0, \"ignored\": 0, "
       "\"measured\": 0, \"filtered_out\": 0, \"exec_time\": 1, \"flaky\": 0 }\n"},
  };
  check_lines(std::begin(cases), std::end(cases));
}

TEST(JsonWriter, ExecTimeNumbers) {
  const auto t = integration_test("t");
  // Seconds print in the shortest decimal form, with no exponent and no trailing zeros: 100 ns
  // gives 0.0000001, 5,400,000 ns gives 0.0054, and a billion seconds stays an integer.
  const std::pair<nanoseconds, std::string> cases[] = {
      {milliseconds(250), "0.25"},
      {seconds(3), "3"},
      {seconds(2), "2"},
      {nanoseconds(100), "0.0000001"},
      {nanoseconds(5'400'000), "0.0054"},
      {nanoseconds(0), "0"},
      {nanoseconds(1'234'567'891), "1.234567891"},
      {seconds(1'000'000'000), "1000000000"},
  };
  for (const auto& [time, text] : cases) {
    Recording rec;
    const auto writer = json_writer(rec);
    RunTally tally;
    writer->test_finished(make_result(t, TestOutcome::passed(), "", time), tally);
    EXPECT_EQ(rec.text,
              "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\", \"exec_time\": " + text +
                  " }\n");
    // Reuses the duration as the suite's elapsed time to check that run_finished formats exec_time
    // the same way as the test line. Only the tail is compared because the counts are not under
    // test here.
    tally.elapsed = time;
    Recording finished;
    json_writer(finished)->run_finished(tally);
    EXPECT_NE(finished.text.find("\"exec_time\": " + text + " }\n"), std::string::npos)
        << finished.text;
  }
}

// Runs jq with `filter` over `text` and returns its output.
CommandResult jq(const TempDir& dir, const std::string& filter, const std::string& text) {
  // jq -j prints raw strings with no separator or newline added, so outputs compare as plain text.
  // stderr is folded into the output so that a parse error shows in the assertion message.
  const auto file = dir.write_file("stream.json", text);
  return run_shell("jq -j " + shell_quote(filter) + " " + shell_quote(file.string()) + " 2>&1");
}

// Counts line feeds, which equals the number of lines because every line written ends with one.
std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(JsonWriter, EveryLineOfAFullRunIsJson) {
  if (!tool_available("jq")) GTEST_SKIP() << "jq not installed";
  // Holds quotes, a backslash, a tab, escape sequences, DEL, a control byte, CR and LF, and an
  // invalid 0xFF byte; it is used both as captured output and as a failure message.
  const std::string nasty = std::string("\"quoted\"\\ \t\x1B[31mred\x1B[0m\x7F\x01\r\n\xFF end");
  Recording rec;
  const auto writer = json_writer(rec);
  FakeRun run(*writer);
  const auto a = integration_test("a_pass");
  const auto b = integration_test("b_fail");
  const auto c = integration_test("c_msg");
  const auto d = ignored_test("d_ign", "why \"not\"\n");
  const auto e = integration_test("e_slow");
  run.start(5, 99, 17)
      .started(a)
      .started(b)
      .still_running(b)
      .finished(make_result(a, TestOutcome::passed(), "quiet", milliseconds(3)))
      .finished(make_result(b, TestOutcome::failed(), nasty, milliseconds(1200)))
      .run(make_result(c, TestOutcome::failed_with(nasty), nasty))
      .run(make_result(d, TestOutcome::ignored()))
      .run(make_result(e, TestOutcome::time_limit_failed(), "", seconds(2)));
  // The failed tests make the run fail, so finish returns false.
  EXPECT_FALSE(run.finish(seconds(4)));

  TempDir dir;
  // The filter re-serialises each parsed value on its own line. jq exits non-zero if any input is
  // not JSON, and equal line counts show that each written line held exactly one value.
  const CommandResult parsed = jq(dir, "tojson + \"\\n\"", rec.text);
  ASSERT_EQ(parsed.status, 0) << parsed.output;
  EXPECT_EQ(count_lines(parsed.output), count_lines(rec.text));
  // Thirteen lines: the suite start, a start and an end for each of the five tests, b's
  // still-running line and the suite end.
  EXPECT_EQ(count_lines(rec.text), 1u + 5 * 2 + 1 + 1);

  // A JSON reader gets back the captured text, decoded as UTF-8.
  const std::string decoded =
      std::string("\"quoted\"\\ \t\x1B[31mred\x1B[0m\x7F\x01\r\n") + "\xEF\xBF\xBD end";
  // Decoding the failed test's stdout gives back the bytes sent, except 0xFF, which comes back as
  // U+FFFD encoded in UTF-8.
  EXPECT_EQ(
      jq(dir, "select(.name == \"b_fail\" and .event == \"failed\") | .stdout", rec.text).output,
      decoded);
  EXPECT_EQ(
      jq(dir, "select(.name == \"d_ign\" and .event == \"ignored\") | .message", rec.text).output,
      "why \"not\"\n");
  // finish(seconds(4)) must give exec_time 4 in the suite's failed line.
  EXPECT_EQ(jq(dir, "select(.event == \"failed\" and .type == \"suite\") | .exec_time | tostring",
               rec.text)
                .output,
            "4");
  // The second argument passed to start, 99, must come back as the suite's shuffle seed.
  EXPECT_EQ(
      jq(dir, "select(.event == \"started\" and .type == \"suite\") | .shuffle_seed | tostring",
         rec.text)
          .output,
      "99");
}

TEST(JsonWriter, EveryLineOfAListingIsJson) {
  if (!tool_available("jq")) GTEST_SKIP() << "jq not installed";
  Recording rec;
  testing::RecordingSink sink(rec);
  const auto writer = make_listing_writer(OutputFormat::kJson, sink);
  auto odd = integration_test("odd \"name\"\\");
  // A Windows absolute path: each backslash must be escaped for jq to read it back unchanged.
  odd.source_file = "C:\\src\\tests\\native_kiv.cpp";
  writer->listing_started();
  writer->test_listed(integration_test("native_setup"), "test");
  writer->test_listed(odd, "test");
  writer->test_listed(ignored_test("later", "not yet"), "test");
  writer->listing_finished({3, 0, 1});

  TempDir dir;
  const CommandResult parsed = jq(dir, "tojson + \"\\n\"", rec.text);
  ASSERT_EQ(parsed.status, 0) << parsed.output;
  // Five lines: the start, three listed tests and the finish.
  EXPECT_EQ(count_lines(parsed.output), 5u);
  EXPECT_EQ(count_lines(rec.text), 5u);
  // The "|" after each value shows exactly where it ends, so trailing backslashes and quotes stay
  // visible in the comparison.
  EXPECT_EQ(jq(dir, "select(.event == \"discovered\") | .source_path + \"|\"", rec.text).output,
            "tests\\native_kiv.cpp|C:\\src\\tests\\native_kiv.cpp|tests\\native_kiv.cpp|");
  EXPECT_EQ(jq(dir, "select(.event == \"discovered\") | .name + \"|\"", rec.text).output,
            "native_setup|odd \"name\"\\|later|");
}

}  // namespace
}  // namespace runner::report
