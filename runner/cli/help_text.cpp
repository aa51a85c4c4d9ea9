/*
 * Builds the help text by joining three parts: a usage line with the given program name, the
 * option rows that option_rows lays out for shown_runner_options(), and a fixed block of
 * explanations. The program name is inserted byte for byte, so whatever the caller passes appears
 * unchanged.
 */
#include "runner/cli/help_text.hpp"

#include "runner/cli/cli_options.hpp"
#include "runner/cli/option_parser.hpp"

namespace runner {
namespace {

// Opens with two newlines so that two blank lines follow the option rows, which end with a newline
// of their own. The attribute descriptions are aligned by hand in this text, and the help text
// test checks the block line by line.
constexpr std::string_view kBody =
    "\n"
    "\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `EntryKind::kTest`      - Marks a table entry as a test. Its function takes\n"
    "                              no arguments and passes by returning.\n"
    "    `EntryKind::kBenchmark` - Marks a table entry as a benchmark. Its function\n"
    "                              is called repeatedly to time one iteration.\n"
    "    `ShouldPanic::kYes`     - Set in the descriptor's `should_panic`, the test\n"
    "                              passes only if it raises a failure. With\n"
    "                              `ShouldPanic::kYesWithMessage`, the failure\n"
    "                              message must also contain `expected_message`.\n"
    "    `ignore = true`         - Set in the descriptor, the test is not run in\n"
    "                              normal test runs. Running with --ignored or\n"
    "                              --include-ignored will run it.\n";

}  // namespace

std::string help_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  // Only the shown options are listed, so a hidden spelling such as --nocapture never appears.
  text += option_rows(shown_runner_options());
  text += kBody;
  return text;
}

}  // namespace runner
