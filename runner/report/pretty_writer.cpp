/*
 * Writes the human-readable console report through a ConsoleOutput built on the given terminal. A
 * run calls run_started, then test_started and test_finished for each test, then run_finished. In
 * a single-threaded run test_started writes the "test name ... " part and test_finished completes
 * the line; in a multi-threaded run test_finished writes the whole line. A finished line is the
 * name part, the result word, an optional time suffix and a newline, followed by any leaked lines.
 * run_finished writes the successes, flaky and failure sections ahead of the summary and returns
 * whether the tally succeeded.
 */
#include "runner/report/pretty_writer.hpp"

#include <string>

#include "runner/report/stress_text.hpp"
#include "runner/report/time_text.hpp"

namespace runner::report {
namespace {

// "1 test", "0 tests", "2 benchmarks".
std::string counted(std::size_t count, std::string_view word) {
  // Only a count of exactly one drops the plural s, so 0 gives "0 tests" and 2 gives "2
  // benchmarks".
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += "s";
  return text;
}

}  // namespace

PrettyWriter::PrettyWriter(std::unique_ptr<terminal::Terminal> terminal, bool multi_threaded,
                           std::optional<TimeOptions> time_options, std::string launcher,
                           bool stress_progress)
    : out_(std::move(terminal)),
      multi_threaded_(multi_threaded),
      time_options_(time_options),
      launcher_(std::move(launcher)),
      stress_progress_(stress_progress) {}

void PrettyWriter::test_listed(const TestDescriptor& desc, std::string_view kind) {
  out_.plain(listing_line(desc.name, kind));
}

void PrettyWriter::listing_finished(const ListingTally& tally) {
  // The blank line separates the listed names from the count line; when nothing was listed, only
  // "0 tests, 0 benchmarks" is written.
  if (tally.tests != 0 || tally.benchmarks != 0) out_.plain("\n");
  out_.plain(counted(tally.tests, "test") + ", " + counted(tally.benchmarks, "benchmark") + "\n");
}

void PrettyWriter::run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  out_.plain(run_header(test_count, shuffle_seed));
}

void PrettyWriter::test_started(const TestDescriptor& desc) {
  // A single-threaded run shows the name at once, so a person sees which
  // test is running; with several threads the line is written whole at the
  // end, or lines of different tests would mix.
  if (!multi_threaded_) write_name_part(desc);
}

void PrettyWriter::test_still_running(const TestDescriptor& desc) {
  out_.plain(running_long_warning(desc.name));
}

void PrettyWriter::stress_progress(const StressProgress& progress) {
  if (stress_progress_) out_.status(stress_progress_text(progress));
}

void PrettyWriter::test_finished(const TestResult& result, const RunTally&) {
  // The name part has to come before the result word; in single-threaded mode test_started has
  // already written it.
  if (multi_threaded_) write_name_part(result.desc);
  write_result_word(result);
  write_time_suffix(result);
  out_.plain("\n");
  write_leaked_lines(out_, result);
}

bool PrettyWriter::run_finished(const RunTally& tally) {
  // Successes are written whenever show_output is set, even with no passed test, which leaves two
  // bare headings. Failure lists are written only when they are non-empty, so a run whose only
  // failures are time-limit failures has no plain failures section. The launcher note comes after
  // the last failures section.
  if (tally.show_output) write_results_section(out_, tally.passed_list, "successes");
  if (tally.flaky != 0) write_results_section(out_, tally.flaky_list, "flaky");
  if (tally.failed != 0) {
    if (!tally.failed_list.empty()) write_results_section(out_, tally.failed_list, "failures");
    if (!tally.time_failed_list.empty()) {
      write_results_section(out_, tally.time_failed_list, "failures (time limit exceeded)");
    }
    write_launcher_note(out_, launcher_);
  }
  write_summary(out_, tally);
  return tally.succeeded();
}

void PrettyWriter::write_name_part(const TestDescriptor& desc) {
  const std::optional<std::string> mode = test_mode(desc);
  if (mode) {
    out_.plain("test " + desc.name + " - " + *mode + " ... ");
  } else {
    out_.plain("test " + desc.name + " ... ");
  }
}

void PrettyWriter::write_result_word(const TestResult& result) {
  using Kind = TestOutcome::Kind;
  // A stress result comes before the flaky and plain cases. A failing one puts its note inside the
  // red text, and a passing one writes the note uncoloured after the green ok.
  if (result.stress) {
    const std::string note = " " + stress_result_note(*result.stress);
    if (result.outcome.is_failure()) {
      out_.coloured("FAILED" + note, terminal::Color::kRed);
    } else {
      out_.coloured("ok", terminal::Color::kGreen);
      out_.plain(note);
    }
    return;
  }
  // A flaky result whose outcome is still a failure joins the note to the red word, giving "FAILED
  // (flaky: passed on try 2 of 2)"; when it passes, the note is yellow after a green ok.
  if (result.flaky) {
    const std::string note = " (" + flaky_note(result.try_number(), result.allowed_tries) + ")";
    if (result.outcome.is_failure()) {
      out_.coloured("FAILED" + note, terminal::Color::kRed);
    } else {
      out_.coloured("ok", terminal::Color::kGreen);
      out_.coloured(note, terminal::Color::kYellow);
    }
    return;
  }
  // A test that failed more than one try says how many.
  const std::string tries =
      result.failed_tries.empty() ? "" : std::to_string(result.try_number()) + " tries";
  switch (result.outcome.kind) {
    case Kind::kPassed:
      out_.coloured("ok", terminal::Color::kGreen);
      return;
    case Kind::kFailed:
    case Kind::kFailedWithMessage:
      out_.coloured(tries.empty() ? "FAILED" : "FAILED (" + tries + ")", terminal::Color::kRed);
      return;
    case Kind::kTimeLimitFailed:
      out_.coloured(tries.empty() ? "FAILED (time limit exceeded)"
                                  : "FAILED (time limit exceeded; " + tries + ")",
                    terminal::Color::kRed);
      return;
    case Kind::kIgnored:
      if (result.desc.ignore_message) {
        out_.coloured("ignored, " + *result.desc.ignore_message, terminal::Color::kYellow);
      } else {
        out_.coloured("ignored", terminal::Color::kYellow);
      }
      return;
    case Kind::kBench:
      out_.plain(bench_text(result.outcome.bench));
      return;
  }
}

void PrettyWriter::write_time_suffix(const TestResult& result) {
  // There is no suffix without time options or without a measured time. Critical is checked before
  // warn, so a time that reaches both thresholds is red: with the defaults, an integration test is
  // red at 1000 ms and yellow at 500 ms.
  if (!time_options_ || !result.exec_time) return;
  const std::string suffix = " <" + exec_time_text(*result.exec_time) + ">";
  const TestType type = result.desc.test_type;
  if (time_options_->is_critical(type, *result.exec_time)) {
    out_.coloured(suffix, terminal::Color::kRed);
  } else if (time_options_->is_warn(type, *result.exec_time)) {
    out_.coloured(suffix, terminal::Color::kYellow);
  } else {
    out_.plain(suffix);
  }
}

}  // namespace runner::report
