/*
 * Drives run_tests_main end to end through an in-memory RunContext. Each test builds a TestTable
 * of named entries, passes arguments with the program name put first, and checks the exit status
 * (0 for success, 101 otherwise) together with the exact text left in the out and error sinks.
 * Process variables come from a MapEnvironment, so each case sets only the variables it exercises.
 * The fixture's sinks and environment last for a whole test, so tests assign fresh sinks whenever
 * a later check must see one run's text alone. ReportFiles adds a temporary directory and
 * KIVTEST_UNSTABLE=1 for the report-file variables.
 */
#include "runner/entry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include "runner/base/fixture_settings.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/test_support/sample_table.hpp"
#include "test_support/temp_dir.hpp"

namespace runner {
namespace {

using testing_util::make_entry;

// One instance lives for a whole test, so successive run() calls append to the same out_ and err_
// and see every variable set so far, unless the test replaces them.
class RunTestsMain : public ::testing::Test {
 protected:
  // run_tests_main expects the program name as the first argument, and the usage line checked
  // below prints that name; the vector is taken by value so the caller's list is left untouched.
  int run(std::vector<std::string> args, const TestTable& table) {
    args.insert(args.begin(), "native_kiv");
    RunContext ctx{out_, err_, env_, std::chrono::milliseconds(500)};
    return run_tests_main(args, table, ctx);
  }

  // Both entries use make_entry's default body, which passes, as the "2 passed; 0 failed" summary
  // below shows.
  static TestTable two_passing() { return {make_entry("alpha"), make_entry("beta")}; }

  StringSink out_;
  StringSink err_;
  MapEnvironment env_;
};

// The exit status follows the outcome: 0 when every test passes, 101 as soon as one fails, while
// the error stream stays empty in both cases.
TEST_F(RunTestsMain, ExitStatusFollowsTheRun) {
  EXPECT_EQ(run({"--test-threads", "1"}, two_passing()), 0);
  EXPECT_NE(out_.str().find("running 2 tests\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("test alpha ... ok\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("test result: ok. 2 passed; 0 failed"), std::string::npos);
  EXPECT_EQ(err_.str(), "");

  // beta's body now calls fail, so its failure notice is captured as beta's output; the notice
  // text begins with a line feed, which is why a blank line follows the "---- beta stdout ----"
  // heading.
  TestTable failing = two_passing();
  failing[1].fn = [] { fail("beta broke"); };
  // Two threads here, so the failing case also covers more than one worker.
  EXPECT_EQ(run({"--test-threads", "2"}, failing), 101);
  EXPECT_NE(out_.str().find("---- beta stdout ----\n\nthread 'beta' ("), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("test result: FAILED. 1 passed; 1 failed"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

// A filter that matches nothing still counts as a run ("running 0 tests") and succeeds, like
// --help and --list.
TEST_F(RunTestsMain, ZeroSelectedHelpAndListingSucceed) {
  EXPECT_EQ(run({"no_such_test"}, two_passing()), 0);
  EXPECT_NE(out_.str().find("running 0 tests\n"), std::string::npos) << out_.str();
  EXPECT_EQ(run({"--help"}, two_passing()), 0);
  EXPECT_NE(out_.str().find("Usage: native_kiv [OPTIONS] [FILTERS...]"), std::string::npos);
  EXPECT_EQ(run({"--list"}, two_passing()), 0);
  // Listing lines come from listing_line as "<name>: <kind>", in table order.
  EXPECT_NE(out_.str().find("alpha: test\nbeta: test\n"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

// A bad option value produces exactly one "error:" line on the error stream, nothing on out, and
// status 101.
TEST_F(RunTestsMain, OptionErrorsGoToTheErrorStream) {
  EXPECT_EQ(run({"--test-threads", "0"}, two_passing()), 101);
  EXPECT_EQ(err_.str(), "error: argument for --test-threads must not be 0\n");
  EXPECT_EQ(out_.str(), "");
}

// A sink that starts failing partway through makes both a listing and a run end with 101; the run
// reports its failure with the same "when listing tests" wording, naming ENOSPC.
TEST_F(RunTestsMain, ConsoleWriteFailureIsAnIoError) {
  out_.fail_after(3);
  EXPECT_EQ(run({"--list"}, two_passing()), 101);
  EXPECT_EQ(err_.str(),
            "error: io error when listing tests: No space left on device (os error 28)\n");

  // A separate context with fresh sinks, so the error text checked belongs to this run only.
  StringSink fresh_err;
  StringSink failing_out;
  failing_out.fail_after(20);
  RunContext ctx{failing_out, fresh_err, env_, std::chrono::seconds(60)};
  EXPECT_EQ(run_tests_main({"native_kiv", "--test-threads", "1"}, two_passing(), ctx), 101);
  EXPECT_EQ(fresh_err.str(),
            "error: io error when listing tests: No space left on device (os error 28)\n");
}

// --logfile writes one "<outcome> <name>" line per finished test; alpha passes and beta fails,
// giving "ok alpha\nfailed beta\n".
TEST_F(RunTestsMain, LogFileIsWrittenAndAnUncreatableOneFailsFirst) {
  const std::filesystem::path dir = ::testing::TempDir();
  const std::string log = (dir / "entry_test_run.log").string();
  TestTable table = two_passing();
  table[1].fn = [] { fail("no"); };
  EXPECT_EQ(run({"--test-threads", "1", "--logfile", log}, table), 101);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "ok alpha\nfailed beta\n");

  // The sinks are reset so the following checks see only the run with the uncreatable log path.
  out_ = StringSink();
  err_ = StringSink();
  // The parent directory does not exist, so creating the log fails with ENOENT before any report
  // text is written.
  const std::string bad = (dir / "no_such_dir" / "x.log").string();
  EXPECT_EQ(run({"--logfile", bad}, two_passing()), 101);
  EXPECT_EQ(err_.str(),
            "error: io error when listing tests: No such file or directory (os error 2)\n");
  // Only the parser's deprecation warning, no report text.
  EXPECT_EQ(out_.str(), "warning: `--logfile` is deprecated");

  // A log file that fails on write ends the run and the listing alike.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // On /dev/full every write fails with ENOSPC, so a listing and a run end alike. The sinks are
  // reset for each mode, so the checks after the loop see the --exact run alone.
  for (const char* mode : {"--list", "--exact"}) {
    out_ = StringSink();
    err_ = StringSink();
    EXPECT_EQ(run({mode, "--test-threads", "1", "--logfile", "/dev/full"}, two_passing()), 101)
        << mode;
    EXPECT_EQ(err_.str(),
              "error: io error when listing tests: No space left on device (os error 28)\n")
        << mode;
  }
  // The failing log costs only the log: the console still shows the test
  // that had finished and the summary of a run that did not pass; no test
  // started after the error.
  EXPECT_NE(out_.str().find("test alpha ... ok\n"), std::string::npos) << out_.str();
  // The verdict is FAILED although the counts show 0 failed, so the log error by itself makes the
  // run unsuccessful.
  EXPECT_EQ(out_.str().find("beta"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\ntest result: FAILED. 1 passed; 0 failed; 0 ignored;"),
            std::string::npos)
      << out_.str();
}

// Colour is detected by the green escape that write_summary uses for "ok"; every case passes, so a
// coloured run must contain it. The test is skipped without an xterm terminfo file, because
// TERM=xterm must resolve to a description.
TEST_F(RunTestsMain, ColourFollowsTheOptionTheTerminalAndCapture) {
  if (!std::filesystem::exists("/lib/terminfo/x/xterm") &&
      !std::filesystem::exists("/usr/share/terminfo/x/xterm")) {
    GTEST_SKIP() << "no xterm description installed";
  }
  env_.set("TERM", "xterm");
  // Both usual locations are listed, colon-separated, so the lookup finds whichever one exists.
  env_.set("TERMINFO_DIRS", "/lib/terminfo:/usr/share/terminfo");
  const std::string green = "\x1b[32m";
  struct Case {
    std::vector<std::string> args;
    bool stdout_is_terminal;
    bool coloured;
  };
  // Each case gives the arguments, whether out reports itself as a terminal, and whether green
  // output is expected.
  const Case cases[] = {
      {{"--color", "always"}, false, true},
      {{"--color", "never"}, true, false},
      {{}, true, true},                                // auto on a terminal
      {{}, false, false},                              // auto into a pipe or file
      {{"--no-capture"}, true, false},                 // auto turns off without capture
      {{"--list", "--color", "always"}, true, false},  // a listing is never coloured
  };
  for (const Case& c : cases) {
    out_ = StringSink();
    out_.set_terminal(c.stdout_is_terminal);
    std::vector<std::string> args = c.args;
    // The thread count goes after the case's own arguments, so "--list" stays first in the listing
    // case.
    args.insert(args.end(), {"--test-threads", "1"});
    EXPECT_EQ(run(args, two_passing()), 0);
    EXPECT_EQ(out_.str().find(green) != std::string::npos, c.coloured)
        << ::testing::PrintToString(c.args) << " on a terminal: " << c.stdout_is_terminal << "\n"
        << out_.str();
  }
}

// An unparseable KIVTEST_THREADS is fatal and is reported as a failure notice from the thread
// named main. rfind(..., 0) == 0 checks that err starts with "\nthread 'main' (", and out must
// stay empty.
TEST_F(RunTestsMain, InvalidThreadVariableIsFatalFromTheMainThread) {
  env_.set("KIVTEST_THREADS", "lots");
  EXPECT_EQ(run({}, two_passing()), 101);
  EXPECT_EQ(err_.str().rfind("\nthread 'main' (", 0), 0u) << err_.str();
  EXPECT_NE(err_.str().find(":\nKIVTEST_THREADS is `lots`, should be a positive integer.\n"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
}

// KIVTEST_THREADS is read only when --test-threads is not given, whereas KIVTEST_TOOL_TIMEOUT is
// read by every run except --list and --help. The thread error is a failure notice, but the
// timeout error is a plain "error:" line.
TEST_F(RunTestsMain, RunVariablesAreReadOnlyForRunsThatNeedThem) {
  // Harmless where the value is never used: help, listings, and a thread
  // count given on the command line.
  env_.set("KIVTEST_THREADS", "x");
  EXPECT_EQ(run({"--list"}, two_passing()), 0);
  EXPECT_EQ(run({"--help"}, two_passing()), 0);
  EXPECT_EQ(run({"--test-threads", "2"}, two_passing()), 0);
  EXPECT_EQ(err_.str(), "");

  env_.set("KIVTEST_TOOL_TIMEOUT", "soon");
  EXPECT_EQ(run({"--list"}, two_passing()), 0);
  EXPECT_EQ(run({"--help"}, two_passing()), 0);
  EXPECT_EQ(err_.str(), "");
  // err_ is still empty from the checks above, so its exact text below is this run's; out_ is
  // reset so that its emptiness is this run's too.
  out_ = StringSink();
  EXPECT_EQ(run({"--test-threads", "2"}, two_passing()), 101);
  EXPECT_EQ(err_.str(),
            "error: KIVTEST_TOOL_TIMEOUT is `soon`: should be a positive number of seconds such as "
            "30 or 0.5\n");
  EXPECT_EQ(out_.str(), "");
}

// A tool or launcher that cannot run, or retries or a stress run that
// cannot be, end a run before any output, with a plain error line; help and
// listings never look at them.
TEST_F(RunTestsMain, AnUnusableToolEndsARunBeforeAnyOutput) {
  // Each row gives a variable, a bad value and the exact error line. Control bytes and bytes that
  // are not UTF-8 are escaped as \xNN, so the line feed in "1\n2" prints as \x0a.
  // KIVTEST_TOTAL_SHARDS alone fails because its partner variable is empty.
  for (const auto& [variable, value, message] :
       {std::tuple<const char*, const char*, const char*>{
            "KIVTEST_KIV", "/no/such/kiv",
            "error: KIVTEST_KIV is `/no/such/kiv`: No such file or directory (os error 2)\n"},
        {"KIVTEST_KIV_LAUNCHER", "valgrind 'q",
         "error: KIVTEST_KIV_LAUNCHER is `valgrind 'q`: a single quote is not closed\n"},
        {"KIVTEST_RETRIES", "2 ",
         "error: KIVTEST_RETRIES is `2 `: should be a whole number of retries from 0 to 100\n"},
        {"KIVTEST_LAUNCHER_STATUS", "0",
         "error: KIVTEST_LAUNCHER_STATUS is `0`: should be a whole number from 1 to 255, the exit "
         "status by which the launcher reports an error\n"},
        {"KIVTEST_STRESS", "0",
         "error: KIVTEST_STRESS is `0`: should be a whole number of repetitions from 1 to "
         "100000\n"},
        // Never dropped: a tool path that is not UTF-8 is the one checked.
        {"KIVTEST_KIV", "/x/\xFFy/kiv",
         "error: KIVTEST_KIV is `/x/\\xffy/kiv`: No such file or directory (os error 2)\n"},
        {"KIVTEST_RETRIES", "\xFF",
         "error: KIVTEST_RETRIES is not valid UTF-8 text (bytes: \\xff)\n"},
        {"KIVTEST_TRANSCRIPT", "yes",
         "error: KIVTEST_TRANSCRIPT is `yes`: should be 1 (a failed test's transcript goes into "
         "its output) or 0\n"},
        {"KIVTEST_LAUNCHER_STATUS", "1",
         "error: KIVTEST_LAUNCHER_STATUS is 1, which kiv itself uses (a failure); choose one it "
         "never uses, such as 99\n"},
        {"KIVTEST_TOOL_TIMEOUT", "1\n2",
         "error: KIVTEST_TOOL_TIMEOUT is `1\\x0a2`: should be a positive number of seconds such "
         "as 30 or 0.5\n"},
        {"KIVTEST_TOTAL_SHARDS", "2",
         "error: invalid test sharding: KIVTEST_TOTAL_SHARDS=`2`, KIVTEST_SHARD_INDEX=``: both "
         "must be set, or neither\n"},
        {"KIVTEST_SNAPSHOTS_UPDATE", "yes",
         "error: KIVTEST_SNAPSHOTS_UPDATE is `yes`: should be 1 (write the snapshots of the tests "
         "that pass anew) or 0\n"}}) {
    // Names the row's variable in any failure message from this iteration.
    SCOPED_TRACE(variable);
    // A fresh environment and sinks for each row, so only the one variable under test is set.
    MapEnvironment env;
    env.set(variable, value);
    StringSink out;
    StringSink err;
    RunContext ctx{out, err, env, std::chrono::seconds(60)};
    // With the bad value set, listing and help still succeed and leave err empty; only the plain
    // run rejects it, with 101 and no out text.
    EXPECT_EQ(run_tests_main({"native_kiv", "--list"}, two_passing(), ctx), 0);
    EXPECT_EQ(run_tests_main({"native_kiv", "--help"}, two_passing(), ctx), 0);
    EXPECT_EQ(err.str(), "");
    out = StringSink();
    EXPECT_EQ(run_tests_main({"native_kiv"}, two_passing(), ctx), 101);
    EXPECT_EQ(err.str(), message);
    EXPECT_EQ(out.str(), "");
  }
}

// The test body reads fixture_settings() while the run is under way, proving the timeout is parsed
// and stored before the first test starts: "0.25" is kept as text and as 250 ms.
TEST_F(RunTestsMain, FixtureSettingsAreFixedBeforeTheFirstTestStarts) {
  env_.set("KIVTEST_TOOL_TIMEOUT", "0.25");
  std::string seen;
  TestTable table = {make_entry("alpha")};
  table[0].fn = [&] { seen = fixture_settings().tool_timeout_text; };
  EXPECT_EQ(run({"--test-threads", "1"}, table), 0);
  EXPECT_EQ(seen, "0.25");
  EXPECT_EQ(fixture_settings().tool_timeout, std::chrono::milliseconds(250));
  // The settings outlive the run, so defaults are restored here; otherwise 250 ms would carry over
  // into later tests in the process.
  set_fixture_settings(FixtureSettings{});
}

// Binary mode keeps the bytes as written, so a file compares exactly with the captured console
// text.
std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportFiles : public RunTestsMain {
 protected:
  // The runs below pair this variable with -Z unstable-options to use --format json and junit.
  void SetUp() override { env_.set("KIVTEST_UNSTABLE", "1"); }
  // alpha passes and prints <, >, ]]>, & and quotes; beta prints a blank line and text with no
  // final line feed, then fails; gamma is ignored. Together they cover escaping and all three
  // outcomes in the reports.
  static TestTable mixed() {
    TestTable table = {make_entry("alpha", [] { std::cout << "alpha says <hi> ]]> & \"so\"\n"; }),
                       make_entry("beta",
                                  [] {
                                    std::cout << "some output\n\nmore";
                                    fail("beta broke");
                                  }),
                       make_entry("gamma")};
    table[2].desc.ignore = true;
    return table;
  }
  test_support::TempDir dir_;
};

// The files hold exactly what the document formats print for the same run,
// passing or failing, whatever the console shows.
TEST_F(ReportFiles, FilesHoldWhatTheDocumentFormatsPrint) {
  const auto junit = dir_.path() / "report.xml";
  const auto json = dir_.path() / "events.json";
  env_.set("KIVTEST_JUNIT_FILE", junit.string());
  env_.set("KIVTEST_JSON_FILE", json.string());
  // The first pass removes beta, so the run passes (0); the second keeps it, so the run fails
  // (101).
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    TestTable table = mixed();
    // Erasing index 1 drops beta, leaving alpha and the ignored gamma.
    if (!failing) table.erase(table.begin() + 1);
    for (const char* format : {"junit", "json"}) {
      out_ = StringSink();
      EXPECT_EQ(run({"-Z", "unstable-options", "--format", format, "--test-threads", "1"}, table),
                failing ? 101 : 0);
      // Both report files are named on every run, so after the junit run the JUnit file must equal
      // exactly what that run printed to the console.
      EXPECT_EQ(read_whole(format == std::string("junit") ? junit : json), out_.str());
    }
    out_ = StringSink();
    // A run with no --format keeps the pretty console output even though report files are named.
    EXPECT_EQ(run({"--test-threads", "2"}, table), failing ? 101 : 0);
    EXPECT_NE(out_.str().find("test result: "), std::string::npos) << "the console stays pretty";
  }
  EXPECT_EQ(err_.str(), "");
}

// XML_OUTPUT_FILE names the JUnit report when KIVTEST_JUNIT_FILE is unset or empty; a non-empty
// KIVTEST_JUNIT_FILE wins, and the other file is then not written.
TEST_F(ReportFiles, BazelVariableServesWhenTheOwnIsUnsetOrEmpty) {
  const auto own = dir_.path() / "own.xml";
  const auto bazel = dir_.path() / "bazel.xml";
  env_.set("XML_OUTPUT_FILE", bazel.string());
  EXPECT_EQ(run({}, two_passing()), 0);
  EXPECT_TRUE(std::filesystem::exists(bazel));
  // The file is removed so the next existence check reflects the next run only.
  std::filesystem::remove(bazel);
  env_.set("KIVTEST_JUNIT_FILE", "");
  EXPECT_EQ(run({}, two_passing()), 0);
  EXPECT_TRUE(std::filesystem::exists(bazel));
  std::filesystem::remove(bazel);
  env_.set("KIVTEST_JUNIT_FILE", own.string());
  EXPECT_EQ(run({}, two_passing()), 0);
  EXPECT_TRUE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(bazel));
  EXPECT_EQ(err_.str(), "");
}

// --list writes no report even with both variables set, and empty values count as unset;
// XML_OUTPUT_FILE is not set in this environment, so the directory must stay empty.
TEST_F(ReportFiles, ListingsAndEmptyValuesWriteNoFile) {
  env_.set("KIVTEST_JUNIT_FILE", (dir_.path() / "r.xml").string());
  env_.set("KIVTEST_JSON_FILE", (dir_.path() / "r.json").string());
  EXPECT_EQ(run({"--list"}, two_passing()), 0);
  env_.set("KIVTEST_JUNIT_FILE", "");
  env_.set("KIVTEST_JSON_FILE", "");
  EXPECT_EQ(run({}, two_passing()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A path that cannot be opened ends the run before any test and any console
// text, naming the variable, the path and the OS error; nothing is left.
TEST_F(ReportFiles, UnopenablePathIsAnErrorBeforeAnything) {
  // ran stays false only if the error comes before any test starts.
  bool ran = false;
  TestTable table = {make_entry("alpha", [&] { ran = true; })};
  const std::string missing = (dir_.path() / "missing" / "r.json").string();
  // The JUnit path can be created but the JSON path cannot; the directory is still empty
  // afterwards, so no JUnit file is left behind.
  env_.set("KIVTEST_JUNIT_FILE", (dir_.path() / "r.xml").string());
  env_.set("KIVTEST_JSON_FILE", missing);
  EXPECT_EQ(run({}, table), 101);
  EXPECT_EQ(err_.str(),
            "error: cannot create the report file " + missing +
                " named by KIVTEST_JSON_FILE: No such file or directory (os error 2)\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // A log file that cannot be created takes the opened report files along.
  env_.set("KIVTEST_JSON_FILE", (dir_.path() / "r.json").string());
  // Both reports can now be created but the log cannot; the run ends with the log's error, and the
  // report files already opened are gone.
  err_ = StringSink();
  EXPECT_EQ(run({"--logfile", missing}, table), 101);
  EXPECT_EQ(err_.str(),
            "error: io error when listing tests: No such file or directory (os error 2)\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A report that cannot be written at the end is an error too.
TEST_F(ReportFiles, FullDeviceAtTheEndIsAnError) {
  // Opening /dev/full succeeds but writing fails with ENOSPC, so the error comes when the report
  // is written at the end and reads "cannot write" rather than "cannot create".
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  env_.set("KIVTEST_JUNIT_FILE", "/dev/full");
  EXPECT_EQ(run({}, two_passing()), 101);
  EXPECT_EQ(err_.str(),
            "error: cannot write the report file /dev/full named by KIVTEST_JUNIT_FILE: No space "
            "left on device (os error 28)\n");
}

// Annotations appear only when GITHUB_ACTIONS is exactly "true" and the format is pretty or
// --quiet, and they follow the summary's "finished in". Their title holds the test name and the
// message's first line: "beta: broke, badly\nsecond line" gives ",title=beta::beta: broke,
// badly\n".
TEST_F(RunTestsMain, GithubAnnotationsFollowTheSummaryOfConsoleFormats) {
  TestTable table = two_passing();
  table[1].fn = [] { fail("beta: broke, badly\nsecond line"); };
  const std::string summary_end = "finished in ";
  env_.set("KIVTEST_UNSTABLE", "1");
  struct Case {
    std::vector<std::string> args;
    std::string github;
    bool annotated;
  };
  const Case cases[] = {
      {{}, "true", true},
      {{"--quiet"}, "true", true},
      {{}, "1", false},
      {{"-Z", "unstable-options", "--format", "json"}, "true", false},
      {{"-Z", "unstable-options", "--format", "junit"}, "true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.github + " " + ::testing::PrintToString(c.args));
    env_.set("GITHUB_ACTIONS", c.github);
    out_ = StringSink();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--test-threads", "1"});
    EXPECT_EQ(run(args, table), 101);
    const std::size_t at = out_.str().find("::error ");
    EXPECT_EQ(at != std::string::npos, c.annotated) << out_.str();
    // Unannotated cases stop here; the position and content checks apply only to annotated output.
    if (at == std::string::npos) continue;
    EXPECT_GT(at, out_.str().find(summary_end));
    // The file is this test file, the source location that fail() captured inside beta's body.
    EXPECT_EQ(out_.str().substr(at).rfind("::error file=runner/entry_test.cpp,line=", 0), 0u);
    EXPECT_NE(out_.str().find(",title=beta::beta: broke, badly\n", at), std::string::npos)
        << out_.str();
  }
}

}  // namespace
}  // namespace runner
