#include "runner/report/terse_writer.hpp"

#include <string>

#include "runner/report/stress_text.hpp"

namespace runner::report {
namespace {

// A progress line holds this many marks before its count is shown.
constexpr std::size_t kLineWidth = 88;

}  // namespace

TerseWriter::TerseWriter(std::unique_ptr<terminal::Terminal> terminal, std::string launcher,
                         bool stress_progress)
    : out_(std::move(terminal)),
      launcher_(std::move(launcher)),
      stress_progress_(stress_progress) {}

void TerseWriter::stress_progress(const StressProgress& progress) {
  if (stress_progress_) out_.status(stress_progress_text(progress));
}

void TerseWriter::test_listed(const TestDescriptor& desc, std::string_view kind) {
  out_.plain(listing_line(desc.name, kind));
}

void TerseWriter::run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  total_ = test_count;
  out_.plain(run_header(test_count, shuffle_seed));
}

void TerseWriter::test_still_running(const TestDescriptor& desc) {
  // The warning may end a partly filled progress line; the marks after it
  // still count towards that line's width.
  out_.plain(running_long_warning(desc.name));
}

void TerseWriter::test_finished(const TestResult& result, const RunTally&) {
  using Kind = TestOutcome::Kind;
  switch (result.outcome.kind) {
    case Kind::kPassed:
      write_mark(".", terminal::Color::kGreen);
      break;
    case Kind::kIgnored:
      write_mark("i", terminal::Color::kYellow);
      break;
    case Kind::kBench:
      write_mark("b", std::nullopt);
      break;
    case Kind::kFailed:
    case Kind::kFailedWithMessage:
    case Kind::kTimeLimitFailed:
      write_failed_line(result.desc);
      break;
  }
  if (all_leaked(result).empty()) return;
  // The lines of its leaks on lines of their own, after the test's mark.
  if (column_ != 0) write_progress();
  write_leaked_lines(out_, result);
}

bool TerseWriter::run_finished(const RunTally& tally) {
  if (tally.show_output) write_results_section(out_, tally.passed_list, "successes");
  if (tally.flaky != 0) write_results_section(out_, tally.flaky_list, "flaky");
  // Tests that failed by time limit count as failures but are not listed.
  if (tally.failed != 0) {
    write_results_section(out_, tally.failed_list, "failures");
    write_launcher_note(out_, launcher_);
  }
  write_summary(out_, tally);
  if (total_ == 1 && tally.ignored_list.size() == 1) {
    const TestDescriptor& desc = tally.ignored_list.front().desc;
    if (desc.ignore_message) {
      out_.plain("test: " + desc.name + ", ignore_message: " + *desc.ignore_message + "\n\n");
    }
  }
  return tally.succeeded();
}

void TerseWriter::write_mark(std::string_view mark, std::optional<terminal::Color> colour) {
  if (colour) {
    out_.coloured(mark, *colour);
  } else {
    out_.plain(mark);
  }
  ++reported_;
  ++column_;
  if (column_ % kLineWidth == kLineWidth - 1) write_progress();
}

void TerseWriter::write_progress() {
  out_.plain(" " + std::to_string(reported_) + "/" + std::to_string(total_) + "\n");
  column_ = 0;
}

void TerseWriter::write_failed_line(const TestDescriptor& desc) {
  if (column_ != 0) write_progress();
  ++reported_;
  out_.plain(desc.name + " --- ");
  out_.coloured("FAILED", terminal::Color::kRed);
  out_.plain("\n");
}

}  // namespace runner::report
