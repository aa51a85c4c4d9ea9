/*
 * Tests parse_command_line from start to finish through a helper that puts a program name in front
 * of the arguments, supplies a map-backed environment and records every write. Accepted forms are
 * compared through describe, which writes out only the options that differ from the defaults, so
 * an empty string means all defaults. Separate tables check the exact error messages and that an
 * error writes nothing. Further tests check that help comes before any check, the logfile
 * warning's text, an argument list with no program name, and environment values that throw
 * FatalError.
 */
#include "runner/cli/command_line.hpp"

#include <gtest/gtest.h>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/help_text.hpp"

namespace runner {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Records each write separately, to show that help is one piece.
class RecordingSink final : public OutputSink {
 public:
  // Each call is kept as its own string, so the tests can count writes as well as compare their
  // text.
  void write(std::string_view text) override { writes.emplace_back(text); }
  void flush() override {}
  std::vector<std::string> writes;
};

struct Parsed {
  CommandLineResult result;
  std::vector<std::string> writes;
};

// "prog" is placed in front so that cases list only options, and so that the help text can be
// compared with help_text("prog"). The environment and sink live only for this call; the writes
// are moved out.
Parsed parse(std::vector<std::string> args, const Vars& vars = {}) {
  args.insert(args.begin(), "prog");
  MapEnvironment env(vars);
  RecordingSink out;
  CommandLineResult result = parse_command_line(args, env, out);
  return {std::move(result), std::move(out.writes)};
}

// Joins with commas and no spaces, so {"a","b","a"} gives "a,b,a".
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The cast truncates to whole milliseconds, so 1500 microseconds gives "1".
std::string millis(std::chrono::nanoseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The options that differ from the defaults, as one line.
std::string describe(const RunOptions& r) {
  // The order of the add calls fixes the order of the words. For example, --list with filters b
  // and a gives "list filters=[b,a]" wherever the list flag appeared.
  std::string s;
  // Adds a single space before every entry but the first.
  auto add = [&](bool on, const std::string& text) {
    if (on) s += (s.empty() ? "" : " ") + text;
  };
  add(r.list, "list");
  add(!r.filters.empty(), "filters=[" + join(r.filters) + "]");
  add(r.exact, "exact");
  add(r.force_run_in_process, "in-process");
  add(r.exclude_should_panic, "exclude-should-panic");
  add(r.ignored == IgnoredMode::kIncludeIgnored, "include-ignored");
  add(r.ignored == IgnoredMode::kOnlyIgnored, "only-ignored");
  add(!r.run_tests, "no-tests");
  add(r.bench, "bench");
  // An empty logfile value still prints "logfile=", which tells it apart from an absent option.
  add(r.logfile.has_value(), "logfile=" + r.logfile.value_or(""));
  add(r.no_capture, "no-capture");
  add(r.color == ColorConfig::kAlways, "color=always");
  add(r.color == ColorConfig::kNever, "color=never");
  add(r.format == OutputFormat::kTerse, "terse");
  add(r.format == OutputFormat::kJson, "json");
  add(r.format == OutputFormat::kJunit, "junit");
  add(r.shuffle, "shuffle");
  // value_or(0) only keeps the text buildable; add ignores it unless a seed is present.
  add(r.shuffle_seed.has_value(), "seed=" + std::to_string(r.shuffle_seed.value_or(0)));
  add(r.test_threads.has_value(), "threads=" + std::to_string(r.test_threads.value_or(0)));
  add(!r.skip.empty(), "skip=[" + join(r.skip) + "]");
  // error_on_excess picks the label, so giving --report-time and --ensure-time together shows
  // "ensure-time". Each category prints warn/critical in milliseconds.
  if (r.time_options) {
    const TimeOptions& t = *r.time_options;
    add(true, std::string(t.error_on_excess ? "ensure-time" : "report-time") +
                  "(unit=" + millis(t.unit.warn) + "/" + millis(t.unit.critical) + " integration=" +
                  millis(t.integration.warn) + "/" + millis(t.integration.critical) +
                  " doctest=" + millis(t.doctest.warn) + "/" + millis(t.doctest.critical) + ")");
  }
  add(r.show_output, "show-output");
  add(r.fail_fast, "fail-fast");
  return s;
}

// The channel variable is present but empty. Presence alone enables unstable options, which the
// cases below rely on.
const Vars kUnstableEnv = {{"KIVTEST_UNSTABLE", ""}};

// emplace does not replace an existing key, so callers pass maps that lack KIVTEST_UNSTABLE.
Vars with_unstable(Vars vars) {
  vars.emplace("KIVTEST_UNSTABLE", "1");
  return vars;
}

TEST(CommandLine, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    Vars env;
    std::string expected;
  };
  const std::vector<std::string> z = {"-Z", "unstable-options"};
  // Puts "-Z unstable-options" in front of the given arguments.
  auto zz = [&](std::vector<std::string> rest) {
    rest.insert(rest.begin(), z.begin(), z.end());
    return rest;
  };
  // Examples: "--" ends option parsing, so "--list" after it becomes a filter. "+4" is accepted.
  // The largest 64-bit value is expected as a thread count, which assumes a 64-bit size_t. Without
  // a time variable, the defaults show as unit 50/100 and integration and doctest 500/1000.
  const Case cases[] = {
      {{}, {}, ""},
      {{"native_setup", "--exact"}, {}, "filters=[native_setup] exact"},
      {{"--exact", "native_setup"}, {}, "filters=[native_setup] exact"},
      {{"b", "--list", "a"}, {}, "list filters=[b,a]"},
      {{"--", "--list"}, {}, "filters=[--list]"},
      {{"-"}, {}, "filters=[-]"},
      {{"--test-threads", "+4"}, {}, "threads=4"},
      {{"--test-threads=1"}, {}, "threads=1"},
      {{"--test-threads", "18446744073709551615"}, {}, "threads=18446744073709551615"},
      {{"--skip", "a", "--skip", "b", "--skip=a"}, {}, "skip=[a,b,a]"},
      {{"-q"}, {}, "terse"},
      {{"--q"}, {}, "terse"},
      {{"--quiet", "--format", "pretty"}, {}, ""},
      {{"-q", "--format=pretty"}, {}, ""},
      {{"--format", "terse"}, {}, "terse"},
      {{"--color", "always"}, {}, "color=always"},
      {{"--color=never"}, {}, "color=never"},
      {{"--color=auto"}, {}, ""},
      {{"--include-ignored"}, {}, "include-ignored"},
      {{"--ignored"}, {}, "only-ignored"},
      {{"--bench"}, {}, "no-tests bench"},
      {{"--bench", "--test"}, {}, "bench"},
      {{"--test"}, {}, ""},
      {{"--logfile", "out.txt"}, {}, "logfile=out.txt"},
      {{"--logfile="}, {}, "logfile="},
      {{"--show-output"}, {}, "show-output"},
      {{"--no-capture"}, {}, "no-capture"},
      {{"--nocapture"}, {}, "no-capture"},
      {{"--nocapture", "--no-capture"}, {}, "no-capture"},
      // The no-capture variable: "0" keeps capture, any other text turns it off.
      {{}, {{"KIVTEST_NOCAPTURE", "0"}}, ""},
      {{}, {{"KIVTEST_NOCAPTURE", "1"}}, "no-capture"},
      {{}, {{"KIVTEST_NOCAPTURE", "false"}}, "no-capture"},
      {{}, {{"KIVTEST_NOCAPTURE", ""}}, "no-capture"},
      {{}, {{"KIVTEST_NOCAPTURE", "\xFF"}}, ""},
      // Unstable options need both -Z and the channel variable, even empty.
      {z, kUnstableEnv, ""},
      {{"-Zunstable-options", "--format", "json"}, kUnstableEnv, "json"},
      {zz({"--format=junit"}), kUnstableEnv, "junit"},
      {zz({"--fail-fast", "--force-run-in-process", "--exclude-should-panic"}), kUnstableEnv,
       "in-process exclude-should-panic fail-fast"},
      {zz({"--shuffle"}), kUnstableEnv, "shuffle"},
      {zz({"--shuffle-seed", "+7"}), kUnstableEnv, "seed=7"},
      {zz({"--shuffle-seed", "18446744073709551615"}), kUnstableEnv, "seed=18446744073709551615"},
      // Shuffle variables count only with unstable options on.
      {{}, {{"KIVTEST_SHUFFLE", "1"}, {"KIVTEST_SHUFFLE_SEED", "bad"}}, ""},
      {z, with_unstable({{"KIVTEST_SHUFFLE", "1"}}), "shuffle"},
      {z, with_unstable({{"KIVTEST_SHUFFLE", "0"}}), ""},
      {z, with_unstable({{"KIVTEST_SHUFFLE_SEED", "+9"}}), "seed=9"},
      {zz({"--shuffle-seed=3"}), with_unstable({{"KIVTEST_SHUFFLE_SEED", "bad"}}), "seed=3"},
      // Bazel's filter stands in for a command line without filters.
      {{}, {{"TESTBRIDGE_TEST_ONLY", "native_deliver"}}, "filters=[native_deliver]"},
      {{"--list", "--exact"}, {{"TESTBRIDGE_TEST_ONLY", "a b"}}, "list filters=[a b] exact"},
      {{"--skip", "x"}, {{"TESTBRIDGE_TEST_ONLY", "y"}}, "filters=[y] skip=[x]"},
      {{"native_setup"}, {{"TESTBRIDGE_TEST_ONLY", "native_deliver"}}, "filters=[native_setup]"},
      {{}, {{"TESTBRIDGE_TEST_ONLY", ""}}, ""},
      // Bazel's fail-fast needs no -Z; only "1" asks for it.
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}}, "fail-fast"},
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}, ""},
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "true"}}, ""},
      {{}, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", ""}}, ""},
      {zz({"--fail-fast"}), with_unstable({{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}),
       "fail-fast"},
      // Thresholds are read only when times are reported.
      {{}, {{"KIVTEST_TIME_UNIT", "100"}}, ""},
      {zz({"--report-time"}), kUnstableEnv,
       "report-time(unit=50/100 integration=500/1000 doctest=500/1000)"},
      {zz({"--ensure-time"}), with_unstable({{"KIVTEST_TIME_INTEGRATION", "+10,10"}}),
       "ensure-time(unit=50/100 integration=10/10 doctest=500/1000)"},
      {zz({"--report-time", "--ensure-time"}), with_unstable({{"KIVTEST_TIME_DOCTEST", "1,2"}}),
       "ensure-time(unit=50/100 integration=500/1000 doctest=1/2)"},
  };
  // ASSERT_NE ends the test at the first case that returns no RunOptions, and the streamed
  // arguments identify that case.
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.env);
    const auto* r = std::get_if<RunOptions>(&p.result);
    ASSERT_NE(r, nullptr) << testing::PrintToString(c.args);
    EXPECT_EQ(describe(*r), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, ErrorsHaveExactMessages) {
  struct Case {
    std::vector<std::string> args;
    Vars env;
    std::string message;
  };
  const std::string z = "-Zunstable-options";
  // The shared tail of each gate message. Cases add their prefix, such as the flag "shuffle, in
  // front of it.
  const std::string gate =
      "\" is only accepted with -Z unstable-options on the development channel (set "
      "KIVTEST_UNSTABLE)";
  // Several cases list more than one fault to show which one is reported first, for example
  // ensure-time listed first still loses to force-run-in-process.
  const Case cases[] = {
      // Syntax, from the option parser.
      {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
      {{"--exact", "--exact"}, {}, "Option 'exact' given more than once"},
      {{"-h", "--help"}, {}, "Option 'help' given more than once"},
      {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
      {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"-x"}, {}, "Unrecognized option: 'x'"},
      {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
      // Unstable options.
      {{"-Z", "unstable-options"},
       {},
       "the option `Z` is only accepted on the development channel (set KIVTEST_UNSTABLE)"},
      {{"-Z", "other"},
       {},
       "the option `Z` is only accepted on the development channel (set KIVTEST_UNSTABLE)"},
      {{"-Z", "other"}, kUnstableEnv, "Unrecognized option to `Z`"},
      {{"-Z", "unstable-options", "-Z", "unstable-options"},
       kUnstableEnv,
       "Option 'Z' given more than once"},
      {{"-Z", "unstable-options", "--fail-fast"},
       {{"KIVTEST_UNSTABLE", "\xFF"}},
       "the option `Z` is only accepted on the development channel (set KIVTEST_UNSTABLE)"},
      // Gated flags, options and formats, checked in a fixed order.
      {{"--force-run-in-process"}, kUnstableEnv, "the flag \"force-run-in-process" + gate},
      {{"--exclude-should-panic"}, {}, "the flag \"exclude-should-panic" + gate},
      {{"--fail-fast"}, kUnstableEnv, "the flag \"fail-fast" + gate},
      {{"--report-time"}, {}, "the flag \"report-time" + gate},
      {{"--ensure-time"}, {}, "the flag \"ensure-time" + gate},
      {{"--shuffle"}, kUnstableEnv, "the flag \"shuffle" + gate},
      {{"--shuffle-seed", "1"}, {}, "the option \"shuffle-seed" + gate},
      {{"--format", "json"}, kUnstableEnv, "the format \"json" + gate},
      {{"--format=junit"}, {}, "the format \"junit" + gate},
      {{"--ensure-time", "--fail-fast", "--exclude-should-panic", "--force-run-in-process"},
       {},
       "the flag \"force-run-in-process" + gate},
      {{"--shuffle-seed", "1", "--shuffle", "--report-time"}, {}, "the flag \"report-time" + gate},
      {{"--shuffle-seed", "x", "--shuffle"}, {}, "the flag \"shuffle" + gate},
      // Shuffle seed values.
      {{z, "--shuffle-seed", "x"},
       kUnstableEnv,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{z, "--shuffle-seed="},
       kUnstableEnv,
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)"},
      {{z, "--shuffle-seed", "18446744073709551616"},
       kUnstableEnv,
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)"},
      // Ignored mode.
      {{"--ignored", "--include-ignored"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--ignored", "--include-ignored", "--test-threads", "0"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      // Thread count.
      {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "abc"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="},
       {},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from "
       "empty string)"},
      {{"--test-threads", "+"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "-1"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", " 4"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "18446744073709551616"},
       {},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--test-threads", "0", "--color", "blue"}, {}, "argument for --test-threads must not be 0"},
      // Colour and format values.
      {{"--color=blue"}, {}, "argument for --color must be auto, always, or never (was blue)"},
      {{"--color", "AUTO"}, {}, "argument for --color must be auto, always, or never (was AUTO)"},
      {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
      {{"--color", "x", "--format", "y"},
       {},
       "argument for --color must be auto, always, or never (was x)"},
      {{"--format", "xml"},
       {},
       "argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"--format", "JSON"},
       kUnstableEnv,
       "argument for --format must be pretty, terse, json or junit (was JSON)"},
  };
  // Besides the message, each case checks that nothing was written, for example that a --logfile
  // given along with a failing option still prints no warning.
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.env);
    const auto* error = std::get_if<ParseError>(&p.result);
    ASSERT_NE(error, nullptr) << testing::PrintToString(c.args) << " was accepted";
    EXPECT_EQ(error->message, c.message) << testing::PrintToString(c.args);
    EXPECT_TRUE(p.writes.empty()) << "an error prints nothing else: "
                                  << testing::PrintToString(c.args);
  }
}

// Each argument list also holds something that would fail after help, such as a zero thread count,
// a gated format or an unknown -Z value. "-qh" shows that bundled short flags still reach help.
TEST(CommandLine, HelpComesFirstAndIsOneWrite) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--h"},
                                               {"-qh"},
                                               {"--help", "--test-threads", "0"},
                                               {"-h", "--format", "json", "--logfile", "x"},
                                               {"--help", "-Z", "nonsense", "--fail-fast"}}) {
    // This time variable would be fatal if it were read, so the result shows that help returns
    // before any variable is checked.
    const Parsed p = parse(args, {{"KIVTEST_TIME_UNIT", "bad"}});
    EXPECT_TRUE(std::holds_alternative<HelpShown>(p.result)) << testing::PrintToString(args);
    ASSERT_EQ(p.writes.size(), 1u) << testing::PrintToString(args);
    // The whole help text must arrive in one write and equal help_text for the name "prog".
    EXPECT_EQ(p.writes[0], help_text("prog"));
  }
}

TEST(CommandLine, LogfileWarningHasNoLineEnd) {
  const Parsed p = parse({"--logfile", "out.txt"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(p.result));
  // The warning carries no trailing newline; the exact vector comparison would fail on one.
  EXPECT_EQ(p.writes, std::vector<std::string>{"warning: `--logfile` is deprecated"});
  // Nothing is written when a later check fails.
  EXPECT_TRUE(parse({"--logfile", "out.txt", "--format", "x"}).writes.empty());
}

TEST(CommandLine, NoArgumentsAtAllGivesDefaults) {
  MapEnvironment env;
  RecordingSink out;
  // An empty vector has no program name, which exercises the empty-span path and the "..." name,
  // and must still give defaults.
  const CommandLineResult result = parse_command_line({}, env, out);
  ASSERT_TRUE(std::holds_alternative<RunOptions>(result));
  EXPECT_EQ(describe(std::get<RunOptions>(result)), "");
  EXPECT_TRUE(out.writes.empty());
}

// These values throw FatalError instead of returning a ParseError, because they come from the
// environment. Every case turns on unstable options so that the variables are actually read.
TEST(CommandLine, InvalidEnvironmentValuesAreFatal) {
  struct Case {
    std::vector<std::string> args;
    Vars env;
    std::string message;
  };
  const std::vector<std::string> z = {"-Z", "unstable-options"};
  // Builds "-Z unstable-options" followed by the one given flag.
  auto with = [&](std::string flag) {
    auto args = z;
    args.push_back(std::move(flag));
    return args;
  };
  // The last case shows that the threshold variable is read, and throws, before the zero thread
  // count is checked.
  const Case cases[] = {
      {with("--report-time"), with_unstable({{"KIVTEST_TIME_UNIT", "100"}}),
       "Duration variable KIVTEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 100"},
      {with("--ensure-time"), with_unstable({{"KIVTEST_TIME_INTEGRATION", "a,200"}}),
       "Duration value in variable KIVTEST_TIME_INTEGRATION is expected to be a number, but got "
       "a"},
      {with("--report-time"), with_unstable({{"KIVTEST_TIME_DOCTEST", "300,200"}}),
       "Test execution warn time should be less or equal to the critical time"},
      {z, with_unstable({{"KIVTEST_SHUFFLE_SEED", "abc"}}),
       "KIVTEST_SHUFFLE_SEED should be a number, but it is `abc`"},
      // The fatal threshold comes before later option errors.
      {{"-Z", "unstable-options", "--report-time", "--test-threads", "0"},
       with_unstable({{"KIVTEST_TIME_UNIT", "1"}}),
       "Duration variable KIVTEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 1"},
  };
  for (const auto& c : cases) {
    // Reaching ADD_FAILURE means parse returned normally. A FatalError skips it and has its
    // message compared instead.
    try {
      (void)parse(c.args, c.env);
      ADD_FAILURE() << testing::PrintToString(c.args) << ": no fatal error";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << testing::PrintToString(c.args);
    }
  }
}

}  // namespace
}  // namespace runner
