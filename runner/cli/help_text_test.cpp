/*
 * Pins down the help text in three ways: the whole output for one program name, written out line
 * by line; the program name appearing unchanged in the usage line; and the absence of a hidden
 * option spelling. Any change to an option's description, its wrapping or the explanatory block
 * must be mirrored here, because the first test compares the full string.
 */
#include "runner/cli/help_text.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

// Appends a newline after every item, the last included, so the expected text ends with a newline
// as help_text's does; an empty item becomes a blank line.
std::string lines(std::initializer_list<std::string> items) {
  std::string out;
  for (const auto& item : items) out += item + "\n";
  return out;
}

// The whole help text, written out by hand; the rows' trailing blanks and
// wrapping points are part of the output.
TEST(HelpText, WholeTextIsExact) {
  // Descriptions and their continuation lines start at column 24, so those lines are written as
  // this run of blanks plus the text.
  const std::string p(24, ' ');
  // Rows with a short option start with four blanks and that spelling, and the others start with
  // eight. A name that leaves at least one blank before column 24 shares its line with the
  // description: --ignored takes 8 plus 9 columns and is padded to 24. A longer name is printed
  // alone with a trailing blank: --include-ignored takes 8 plus 17, so its description moves to
  // the next line. The two empty items after the last row come from the newlines that open the
  // explanatory block.
  const std::string expected = lines({
      "Usage: /path/to/native_kiv [OPTIONS] [FILTERS...]",
      "",
      "Options:",
      "        --include-ignored ",
      p + "Run ignored and not ignored tests",
      "        --ignored       Run only ignored tests",
      "        --force-run-in-process ",
      p + "Force tests to run in-process when failures abort",
      p + "instead of unwinding",
      "        --exclude-should-panic ",
      p + "Exclude tests that are expected to raise a failure",
      "        --test          Run tests and not benchmarks",
      "        --bench         Run benchmarks instead of tests",
      "        --list          List all tests and benchmarks",
      "        --fail-fast     Don't start new tests after the first failure",
      "    -h, --help          Display this message",
      "        --logfile PATH  Write logs to the specified file (deprecated)",
      "        --no-capture    don't capture stdout/stderr of each task, allow",
      p + "printing directly",
      "        --test-threads n_threads",
      p + "Number of threads used for running tests in parallel",
      "        --skip FILTER   Skip tests whose names contain FILTER (this flag can",
      p + "be used multiple times)",
      "    -q, --quiet         Display one character per test instead of one line.",
      p + "Alias to --format=terse",
      "        --exact         Exactly match filters rather than by substring",
      "        --color auto|always|never",
      p + "Configure coloring of output:",
      p + "auto = colorize if stdout is a tty and tests are run",
      p + "on serially (default);",
      p + "always = always colorize output;",
      p + "never = never colorize output;",
      "        --format pretty|terse|json|junit",
      p + "Configure formatting of output:",
      p + "pretty = Print verbose output;",
      p + "terse = Display one character per test;",
      p + "json = Output a json document;",
      p + "junit = Output a JUnit document",
      "        --show-output   Show captured stdout of successful tests",
      "    -Z unstable-options Enable flags of the development channel:",
      p + "unstable-options = Allow use of experimental features",
      "        --report-time   Show execution time of each test.",
      p + "Threshold values for colorized output can be",
      p + "configured via",
      p + "`KIVTEST_TIME_UNIT`, `KIVTEST_TIME_INTEGRATION` and",
      p + "`KIVTEST_TIME_DOCTEST` environment variables.",
      p + "Expected format of environment variable is",
      p + "`VARIABLE=WARN_TIME,CRITICAL_TIME`.",
      p + "Durations must be specified in milliseconds, e.g.",
      p + "`500,2000` means that the warn time",
      p + "is 0.5 seconds, and the critical time is 2 seconds.",
      p + "Not available for --format=terse",
      "        --ensure-time   Treat excess of the test execution time limit as",
      p + "error.",
      p + "Threshold values for this option can be configured via",
      p + "`KIVTEST_TIME_UNIT`, `KIVTEST_TIME_INTEGRATION` and",
      p + "`KIVTEST_TIME_DOCTEST` environment variables.",
      p + "Expected format of environment variable is",
      p + "`VARIABLE=WARN_TIME,CRITICAL_TIME`.",
      p + "`CRITICAL_TIME` here means the limit that should not",
      p + "be exceeded by test.",
      "        --shuffle       Run tests in random order",
      "        --shuffle-seed SEED",
      p + "Run tests in random order; seed the random number",
      p + "generator with SEED",
      "",
      "",
      "The FILTER string is tested against the name of all tests, and only those",
      "tests whose names contain the filter are run. Multiple filter strings may",
      "be passed, which will run all tests matching any of the filters.",
      "",
      "By default, all tests are run in parallel. This can be altered with the",
      "--test-threads flag when running tests (set it to 1).",
      "",
      "By default, the tests are run in alphabetical order. Use --shuffle to run",
      "the tests in random order. Pass the generated \"shuffle seed\" to",
      "--shuffle-seed to run the tests in the same order again. Note that",
      "--shuffle and --shuffle-seed do not affect whether the tests are run in",
      "parallel.",
      "",
      "All tests have their standard output and standard error captured by default.",
      "This can be overridden with the --no-capture flag to a value other than \"0\".",
      "Logging is not captured by default.",
      "",
      "Test Attributes:",
      "",
      "    `EntryKind::kTest`      - Marks a table entry as a test. Its function takes",
      "                              no arguments and passes by returning.",
      "    `EntryKind::kBenchmark` - Marks a table entry as a benchmark. Its function",
      "                              is called repeatedly to time one iteration.",
      "    `ShouldPanic::kYes`     - Set in the descriptor's `should_panic`, the test",
      "                              passes only if it raises a failure. With",
      "                              `ShouldPanic::kYesWithMessage`, the failure",
      "                              message must also contain `expected_message`.",
      "    `ignore = true`         - Set in the descriptor, the test is not run in",
      "                              normal test runs. Running with --ignored or",
      "                              --include-ignored will run it.",
  });
  // The full string is compared, so a difference anywhere, down to one trailing blank, fails this
  // single test.
  EXPECT_EQ(help_text("/path/to/native_kiv"), expected);
}

TEST(HelpText, ProgramNameIsShownUnchanged) {
  // A name with a space and non-ASCII bytes shows that help_text neither quotes, escapes nor
  // re-encodes it.
  const std::string text = help_text("./a b/\xC3\xA9");
  // Only the usage line, up to the first newline, is compared.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Usage: ./a b/\xC3\xA9 [OPTIONS] [FILTERS...]");
}

TEST(HelpText, HiddenSpellingIsNotListed) {
  // The text must not contain --nocapture anywhere; the listed spelling is --no-capture.
  EXPECT_EQ(help_text("x").find("--nocapture"), std::string::npos);
}

}  // namespace
}  // namespace runner
