/*
 * Builds the runner's option table once and hands it out as spans: the whole table for parsing,
 * and a shorter prefix of it for the help text. The helpers flag and value fill OptionDecl's five
 * fields in order (short name, long name, hint, description, kind), so each entry is one call.
 * build_table runs on the first call to table(). Its function-local static keeps the vector alive
 * for the whole program, and the returned spans depend on that. shown_runner_options cuts off the
 * last kHiddenCount entries, so hidden options must stay at the end of the table.
 */
#include "runner/cli/cli_options.hpp"

#include <string>
#include <vector>

#include "runner/cli/env_names.hpp"

namespace runner {
namespace {

// Leaves the hint empty and sets the kind to kFlag. The short name defaults to empty, so only
// entries that pass one get a one-letter spelling, for example "h" for help and "q" for quiet.
OptionDecl flag(std::string long_name, std::string description, std::string short_name = {}) {
  return {
      std::move(short_name), std::move(long_name), {}, std::move(description), OptionKind::kFlag};
}

// Value options built here never get a short name. The kind defaults to kValue, and skip passes
// kRepeatable so that it can be given more than once.
OptionDecl value(std::string long_name, std::string hint, std::string description,
                 OptionKind kind = OptionKind::kValue) {
  return {{}, std::move(long_name), std::move(hint), std::move(description), kind};
}

// The two lines naming the threshold variables, shared by --report-time and
// --ensure-time.
std::string threshold_variable_lines() {
  // The "and\n" puts the third variable name at the start of its own help line. The result has a
  // trailing newline, so the text that follows it starts on a fresh line.
  return "`" + std::string(env_names::kTimeUnit) + "`, `" +
         std::string(env_names::kTimeIntegration) + "` and\n`" +
         std::string(env_names::kTimeDoctest) + "` environment variables.\n";
}

// The order of the push_back calls is the order the help text lists the options in. Entries that
// the help hides must be added last, after everything it shows.
std::vector<OptionDecl> build_table() {
  std::vector<OptionDecl> t;
  t.push_back(flag("include-ignored", "Run ignored and not ignored tests"));
  t.push_back(flag("ignored", "Run only ignored tests"));
  t.push_back(flag("force-run-in-process",
                   "Force tests to run in-process when failures abort instead of unwinding"));
  t.push_back(flag("exclude-should-panic", "Exclude tests that are expected to raise a failure"));
  t.push_back(flag("test", "Run tests and not benchmarks"));
  t.push_back(flag("bench", "Run benchmarks instead of tests"));
  t.push_back(flag("list", "List all tests and benchmarks"));
  t.push_back(flag("fail-fast", "Don't start new tests after the first failure"));
  t.push_back(flag("help", "Display this message", "h"));
  t.push_back(value("logfile", "PATH", "Write logs to the specified file (deprecated)"));
  t.push_back(
      flag("no-capture", "don't capture stdout/stderr of each task, allow printing directly"));
  t.push_back(
      value("test-threads", "n_threads", "Number of threads used for running tests in parallel"));
  t.push_back(value("skip", "FILTER",
                    "Skip tests whose names contain FILTER (this flag can be used multiple times)",
                    OptionKind::kRepeatable));
  t.push_back(flag(
      "quiet", "Display one character per test instead of one line. Alias to --format=terse", "q"));
  t.push_back(flag("exact", "Exactly match filters rather than by substring"));
  t.push_back(
      value("color", "auto|always|never",
            "Configure coloring of output:\n"
            "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
            "always = always colorize output;\n"
            "never  = never colorize output;\n"));
  t.push_back(value("format", "pretty|terse|json|junit",
                    "Configure formatting of output:\n"
                    "pretty = Print verbose output;\n"
                    "terse  = Display one character per test;\n"
                    "json   = Output a json document;\n"
                    "junit  = Output a JUnit document"));
  t.push_back(flag("show-output", "Show captured stdout of successful tests"));
  // Z is built directly because it has a short name but no long name. Its hint is
  // "unstable-options", which is also the only value read_unstable accepts for it.
  t.push_back({"Z",
               {},
               "unstable-options",
               "Enable flags of the development channel:\n"
               "unstable-options = Allow use of experimental features",
               OptionKind::kValue});
  // The adjacent literals join into one literal before the +, and adding the std::string from
  // threshold_variable_lines makes the whole description a std::string.
  t.push_back(flag("report-time",
                   "Show execution time of each test.\n"
                   "\n"
                   "Threshold values for colorized output can be configured via\n" +
                       threshold_variable_lines() +
                       "\n"
                       "Expected format of environment variable is "
                       "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
                       "Durations must be specified in milliseconds, e.g. `500,2000` means that "
                       "the warn time\n"
                       "is 0.5 seconds, and the critical time is 2 seconds.\n"
                       "\n"
                       "Not available for --format=terse"));
  t.push_back(flag("ensure-time",
                   "Treat excess of the test execution time limit as error.\n"
                   "\n"
                   "Threshold values for this option can be configured via\n" +
                       threshold_variable_lines() +
                       "\n"
                       "Expected format of environment variable is "
                       "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
                       "\n"
                       "`CRITICAL_TIME` here means the limit that should not be exceeded by "
                       "test.\n"));
  t.push_back(flag("shuffle", "Run tests in random order"));
  t.push_back(value("shuffle-seed", "SEED",
                    "Run tests in random order; seed the random number generator with SEED"));
  // Hidden from the help text: the old spelling of --no-capture.
  t.push_back(flag("nocapture", "Deprecated, use `--no-capture`"));
  return t;
}

// --nocapture, the last entry, is not listed.
constexpr std::size_t kHiddenCount = 1;

// A function-local static is initialised only once, even when several threads call this together.
// The spans returned below point into it and stay valid until the program exits.
const std::vector<OptionDecl>& table() {
  static const std::vector<OptionDecl> kTable = build_table();
  return kTable;
}

}  // namespace

// The vector converts to a span over the whole table, hidden entries included, so the parser
// accepts --nocapture.
std::span<const OptionDecl> runner_options() { return table(); }

std::span<const OptionDecl> shown_runner_options() {
  // Takes a prefix that is kHiddenCount entries shorter. kHiddenCount must not be larger than the
  // table, and it must match the number of entries at the end that the help leaves out.
  return runner_options().first(table().size() - kHiddenCount);
}

}  // namespace runner
