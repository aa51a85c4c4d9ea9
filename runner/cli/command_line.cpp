/*
 * Turns the argument list and the environment into RunOptions, a help request or an error message.
 * parse_command_line runs the generic option parser over the arguments after the program name. It
 * answers --help before any other check, then hands over to check_options. check_options validates
 * in a fixed order. Each read_* helper stores its result through its last parameter and returns an
 * optional message, and the first message ends the parse. The unstable switch is read first
 * because it gates later flags, formats and the shuffle options; the environment readers may throw
 * FatalError instead of returning an error.
 */
#include "runner/cli/command_line.hpp"

#include <cstdint>
#include <limits>
#include <span>

#include "runner/cli/cli_options.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/env_settings.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/cli/option_parser.hpp"
#include "runner/cli/parse_number.hpp"

namespace runner {
namespace {

// Each check below stores what it read through its last parameter and
// returns the error message when the check fails.
using CheckError = std::optional<std::string>;

// For example, what "flag" and name "shuffle" give: the flag "shuffle" is only accepted with -Z
// unstable-options on the development channel, followed by the variable name.
std::string gated_message(std::string_view what, std::string_view name) {
  return "the " + std::string(what) + " \"" + std::string(name) +
         "\" is only accepted with -Z unstable-options on the development channel (set " +
         std::string(env_names::kUnstable) + ")";
}

// unstable is cleared first, so every early return leaves it off. Only the presence of the channel
// variable is checked, so even an empty value enables it. The variable is checked before Z's
// value, so "-Z other" without the variable reports the channel message, not the
// unrecognised-value one.
CheckError read_unstable(const ParsedOptions& opts, const Environment& env, bool& unstable) {
  unstable = false;
  const std::optional<std::string> z = opts.value("Z");
  if (!z) return std::nullopt;
  if (!env.get(env_names::kUnstable)) {
    return "the option `Z` is only accepted on the development channel (set " +
           std::string(env_names::kUnstable) + ")";
  }
  if (*z != "unstable-options") return "Unrecognized option to `Z`";
  unstable = true;
  return std::nullopt;
}

// given is stored even when the gate fails. check_options stops calling this after the first
// error, so only the first gated flag in its list is reported.
CheckError read_gated_flag(const ParsedOptions& opts, bool unstable, std::string_view name,
                           bool& given) {
  given = opts.given(name);
  if (given && !unstable) return gated_message("flag", name);
  return std::nullopt;
}

// what is placed right after "--", so callers pass the option name together with the rest of their
// sentence. For example, "shuffle-seed must be a number" with the input "x" gives: argument for
// --shuffle-seed must be a number (error: invalid digit found in string).
CheckError read_number(std::string_view text, std::string_view what, std::uint64_t& number) {
  const auto parsed = parse_u64(text);
  if (const auto* error = std::get_if<NumberError>(&parsed)) {
    return "argument for --" + std::string(what) +
           " (error: " + std::string(number_error_text(*error)) + ")";
  }
  number = std::get<std::uint64_t>(parsed);
  return std::nullopt;
}

// When the option is absent, the seed comes from the environment, but only when unstable is on.
// Without it, a bad seed variable is never read. A seed given on the command line takes precedence
// over the variable, so the variable is not read at all in that case.
CheckError read_shuffle_seed(const ParsedOptions& opts, bool unstable, const Environment& env,
                             std::optional<std::uint64_t>& seed) {
  const std::optional<std::string> text = opts.value("shuffle-seed");
  if (!text) {
    if (unstable) seed = shuffle_seed_from_env(env);
    return std::nullopt;
  }
  if (!unstable) return gated_message("option", "shuffle-seed");
  std::uint64_t n = 0;
  if (auto error = read_number(*text, "shuffle-seed must be a number", n)) return error;
  seed = n;
  return std::nullopt;
}

// Giving both flags is an error. Otherwise, include_ignored is tested first when choosing the
// mode, and with neither flag the mode is kDefault.
CheckError read_ignored_mode(bool include_ignored, bool ignored, IgnoredMode& mode) {
  if (include_ignored && ignored) {
    return "the options --include-ignored and --ignored are mutually exclusive";
  }
  mode = include_ignored ? IgnoredMode::kIncludeIgnored
         : ignored       ? IgnoredMode::kOnlyIgnored
                         : IgnoredMode::kDefault;
  return std::nullopt;
}

// threads stays empty when the option is absent. The zero test comes after parsing, so "+0" gets
// the "must not be 0" message rather than a parse error.
CheckError read_test_threads(const ParsedOptions& opts, std::optional<std::size_t>& threads) {
  const std::optional<std::string> text = opts.value("test-threads");
  if (!text) return std::nullopt;
  std::uint64_t n = 0;
  constexpr std::string_view kWhat = "test-threads must be a number > 0";
  if (auto error = read_number(*text, kWhat, n)) return error;
  // The count must also fit in a size_t where that is narrower than 64 bits.
  if (n > std::numeric_limits<std::size_t>::max()) {
    return "argument for --" + std::string(kWhat) +
           " (error: " + std::string(number_error_text(NumberError::kTooLarge)) + ")";
  }
  // Out-of-range values have already been rejected above, so the cast below cannot narrow.
  if (n == 0) return "argument for --test-threads must not be 0";
  threads = static_cast<std::size_t>(n);
  return std::nullopt;
}

// An absent option counts as auto. The comparisons are exact, so "AUTO" or an empty value reaches
// the error branch and is quoted back after "was".
CheckError read_color(const ParsedOptions& opts, ColorConfig& color) {
  const std::optional<std::string> text = opts.value("color");
  if (!text || *text == "auto") {
    color = ColorConfig::kAuto;
  } else if (*text == "always") {
    color = ColorConfig::kAlways;
  } else if (*text == "never") {
    color = ColorConfig::kNever;
  } else {
    return "argument for --color must be auto, always, or never (was " + *text + ")";
  }
  return std::nullopt;
}

// quiet only matters when --format is absent, so "-q --format=pretty" gives kPretty. json and
// junit need the unstable gate, while differently cased text such as "JSON" fails in the last
// branch whatever the gate.
CheckError read_format(const ParsedOptions& opts, bool quiet, bool unstable, OutputFormat& format) {
  const std::optional<std::string> text = opts.value("format");
  if (!text) {
    format = quiet ? OutputFormat::kTerse : OutputFormat::kPretty;
  } else if (*text == "pretty") {
    format = OutputFormat::kPretty;
  } else if (*text == "terse") {
    format = OutputFormat::kTerse;
  } else if (*text == "json" || *text == "junit") {
    if (!unstable) return gated_message("format", *text);
    format = *text == "json" ? OutputFormat::kJson : OutputFormat::kJunit;
  } else {
    return "argument for --format must be pretty, terse, json or junit (was " + *text + ")";
  }
  return std::nullopt;
}

// The checks after the syntax, in their fixed order; the first failure ends
// the parse. Environment values that can never be valid throw FatalError.
std::variant<RunOptions, ParseError> check_options(const ParsedOptions& opts,
                                                   const Environment& env, OutputSink& out) {
  // Every field left untouched below keeps its RunOptions default. The unstable and time flags are
  // locals because RunOptions has no field for them.
  RunOptions r;
  bool unstable = false;
  bool report_time = false;
  bool ensure_time = false;
  CheckError error = read_unstable(opts, env, unstable);
  // Holds a reference to the bool it fills, either a field of r or one of the locals above, so the
  // loop writes each result straight into place.
  struct GatedFlag {
    std::string_view name;
    bool& given;
  };
  // The order of this list is the reporting order. With several ungated flags, the earliest entry
  // here is reported, whatever their order on the command line.
  const GatedFlag gated_flags[] = {
      {"force-run-in-process", r.force_run_in_process},
      {"exclude-should-panic", r.exclude_should_panic},
      {"fail-fast", r.fail_fast},
      {"report-time", report_time},
      {"ensure-time", ensure_time},
  };
  for (const GatedFlag& flag : gated_flags) {
    // Once error is set, the remaining flags are not read at all.
    if (!error) error = read_gated_flag(opts, unstable, flag.name, flag.given);
  }
  if (error) return ParseError{std::move(*error)};
  // Bazel asks for fail-fast through its variable, past the gate.
  if (!r.fail_fast) r.fail_fast = bazel_fail_fast_from_env(env);

  // The threshold variables are read only when times are reported, so that a
  // bad value cannot stop a run that would never use it.
  if (report_time || ensure_time) r.time_options = time_options_from_env(env, ensure_time);

  // Runs after the time variables are read, so a fatal threshold value throws before any shuffle
  // or later option error can be reported. The shuffle variable is consulted only when the flag is
  // absent and unstable is on.
  error = read_gated_flag(opts, unstable, "shuffle", r.shuffle);
  if (!error && !r.shuffle && unstable) r.shuffle = shuffle_from_env(env);
  if (!error) error = read_shuffle_seed(opts, unstable, env, r.shuffle_seed);
  if (error) return ParseError{std::move(*error)};

  const bool include_ignored = opts.given("include-ignored");
  const bool quiet = opts.given("quiet");
  r.exact = opts.given("exact");
  r.list = opts.given("list");
  r.skip = opts.values("skip");
  r.bench = opts.given("bench");
  // --bench alone turns tests off; --bench together with --test runs both.
  r.run_tests = !r.bench || opts.given("test");
  r.logfile = opts.value("logfile");
  error = read_ignored_mode(include_ignored, opts.given("ignored"), r.ignored);
  if (error) return ParseError{std::move(*error)};

  // Free arguments are the filters. The Bazel filter variable is used only when none were given,
  // and only when it holds a value.
  r.filters = opts.free();
  if (r.filters.empty()) {
    if (std::optional<std::string> filter = bazel_filter_from_env(env)) {
      r.filters.push_back(std::move(*filter));
    }
  }
  // Capture is turned off by either spelling of the flag or by the environment setting, whichever
  // is present.
  r.no_capture = opts.given("nocapture") || opts.given("no-capture") || no_capture_from_env(env);
  // Thread count, colour and format are checked in that order. For example, "--test-threads 0
  // --color blue" reports the thread count.
  error = read_test_threads(opts, r.test_threads);
  if (!error) error = read_color(opts, r.color);
  if (!error) error = read_format(opts, quiet, unstable, r.format);
  if (error) return ParseError{std::move(*error)};

  r.show_output = opts.given("show-output");
  // No line end: the next report text continues this line.
  if (r.logfile) out.write("warning: `--logfile` is deprecated");
  return r;
}

}  // namespace

// Help is answered before check_options, so bad option values, gated flags or environment values
// that would be fatal cannot stop it.
CommandLineResult parse_command_line(const std::vector<std::string>& args, const Environment& env,
                                     OutputSink& out) {
  const std::span<const std::string> all(args);
  // args[0] is the program name and is skipped. An empty vector parses an empty span, because
  // subspan(1) on it would start past the end.
  OptionParseResult parsed = parse_options(runner_options(), all.empty() ? all : all.subspan(1));
  if (auto* error = std::get_if<OptionError>(&parsed)) return ParseError{std::move(error->message)};
  const ParsedOptions& opts = std::get<ParsedOptions>(parsed);
  if (opts.given("help")) {
    // "..." stands in for the program name when there are no arguments at all.
    out.write(help_text(all.empty() ? std::string_view("...") : std::string_view(all.front())));
    return HelpShown{};
  }
  // A syntax error from the parser has already returned above, so only check errors and RunOptions
  // remain at this point.
  auto checked = check_options(opts, env, out);
  if (auto* error = std::get_if<ParseError>(&checked)) return std::move(*error);
  return std::move(std::get<RunOptions>(checked));
}

}  // namespace runner
