/*
 * Builds inputs for report writers and records what they emit. RecordingTerminal appends every
 * write to a shared Recording and counts writes that were not flushed before the next one. FakeRun
 * forwards run events to a ReportWriter and keeps a RunTally as it goes. The builders below
 * (integration_test, make_result, after_tries, failed_try, stressed) produce the descriptors and
 * results that FakeRun feeds in. A run calls start() first, then the per-test events, then
 * finish(), which returns the writer's run_finished() answer.
 */
#include "runner/report/test_support/report_fixtures.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runner::report::testing {

void RecordingTerminal::write(std::string_view text) {
  // A write while the previous one is still pending counts as unflushed, since only flush() clears
  // pending: write, flush, write counts 0, but write, write counts 1.
  if (rec_.pending) ++rec_.unflushed_writes;
  rec_.pending = true;
  rec_.text.append(text);
  rec_.writes.emplace_back(text);
}

void RecordingTerminal::set_foreground(std::uint32_t color) {
  // With colour on, set_foreground(31) appends "<fg:31>"; with colour off nothing is recorded.
  if (colour_) rec_.text += "<fg:" + std::to_string(color) + ">";
}

TestDescriptor ignored_test(std::string name, std::optional<std::string> message) {
  // Built on integration_test(), so an ignored test has the same fixed source location as any
  // other.
  TestDescriptor desc = integration_test(std::move(name));
  desc.ignore = true;
  desc.ignore_message = std::move(message);
  return desc;
}

TestDescriptor integration_test(std::string name) {
  TestDescriptor desc;
  desc.name = std::move(name);
  desc.source_file = "tests\\native_kiv.cpp";
  desc.start_line = 10;
  desc.start_col = 4;
  desc.end_line = 10;
  desc.end_col = 20;
  desc.test_type = TestType::kIntegration;
  return desc;
}

TestResult make_result(TestDescriptor desc, TestOutcome outcome, std::string output,
                       std::optional<std::chrono::nanoseconds> exec_time) {
  TestResult result;
  result.desc = std::move(desc);
  result.outcome = std::move(outcome);
  result.output = std::move(output);
  result.exec_time = exec_time;
  return result;
}

FakeRun::FakeRun(ReportWriter& writer, bool show_output) : writer_(writer) {
  tally_.show_output = show_output;
}

FakeRun& FakeRun::start(std::size_t test_count, std::optional<std::uint64_t> seed,
                        std::size_t filtered_out) {
  tally_.total = test_count;
  tally_.filtered_out = filtered_out;
  writer_.run_started(test_count, seed);
  return *this;
}

FakeRun& FakeRun::started(const TestDescriptor& desc) {
  writer_.test_started(desc);
  return *this;
}

FakeRun& FakeRun::still_running(const TestDescriptor& desc) {
  writer_.test_still_running(desc);
  return *this;
}

FakeRun& FakeRun::finished(const TestResult& result) {
  // The writer sees the tally before this result is recorded; with the two lines swapped,
  // test_finished() would see counts that already include the test it reports.
  writer_.test_finished(result, tally_);
  tally_.record(result);
  return *this;
}

FakeRun& FakeRun::run(const TestResult& result) { return started(result.desc).finished(result); }

FakeRun& FakeRun::with_retries() {
  tally_.retries_on = true;
  return *this;
}

FakeRun& FakeRun::run_tries(const TestResult& result) {
  started(result.desc);
  // The event for try i carries only the tries before it: with three failed tries, the events hold
  // 0, 1 and 2 earlier tries, and finished() then gets the full list.
  for (std::size_t i = 0; i < result.failed_tries.size(); ++i) {
    const FailedTry& failed = result.failed_tries[i];
    TestResult event;
    event.id = result.id;
    event.desc = result.desc;
    event.outcome = failed.outcome;
    event.exec_time = failed.exec_time;
    event.output = failed.output;
    event.first_notice = failed.first_notice;
    event.failed_tries.assign(result.failed_tries.begin(),
                              result.failed_tries.begin() + static_cast<std::ptrdiff_t>(i));
    event.allowed_tries = result.allowed_tries;
    writer_.test_retrying(event);
  }
  return finished(result);
}

FakeRun& FakeRun::with_stress() {
  tally_.stress.emplace();
  return *this;
}

FakeRun& FakeRun::run_stress(const TestResult& result) {
  started(result.desc);
  // result.stress must be set, as stressed() does. tally_.stress is dereferenced below, so
  // with_stress() must come first.
  for (const FailedRepetition& failed : result.stress->first_failed) {
    TestResult event;
    event.id = result.id;
    event.desc = result.desc;
    event.outcome = failed.failure.outcome;
    event.exec_time = failed.failure.exec_time;
    event.output = failed.failure.output;
    event.first_notice = failed.failure.first_notice;
    writer_.test_repetition_failed(event, failed.repetition);
  }
  tally_.stress->repetitions += result.stress->repetitions;
  tally_.stress->failed += result.stress->failed;
  ++tally_.stress->tests;
  return finished(result);
}

TestResult stressed(TestDescriptor desc, std::size_t repetitions, std::size_t failed,
                    std::vector<FailedRepetition> kept, std::chrono::nanoseconds total_time) {
  TestResult result;
  result.desc = std::move(desc);
  // With no kept repetitions, the outcome and first notice keep their defaults.
  if (!kept.empty()) {
    result.outcome = kept.front().failure.outcome;
    result.first_notice = kept.front().failure.first_notice;
  }
  result.stress = StressRecord{repetitions, failed, total_time, std::move(kept)};
  return result;
}

TestResult after_tries(TestResult last, std::vector<FailedTry> earlier, std::size_t allowed,
                       bool flaky_fails) {
  last.failed_tries = std::move(earlier);
  last.allowed_tries = allowed;
  // Only a final pass after at least one failed try is flaky. A final failure is left as it is.
  // With flaky_fails, the pass becomes a failure carrying the flaky note built from the try number
  // and the allowed count.
  if (!last.failed_tries.empty() && last.outcome.kind == TestOutcome::Kind::kPassed) {
    last.flaky = true;
    if (flaky_fails)
      last.outcome = TestOutcome::failed_with(flaky_note(last.try_number(), allowed));
  }
  return last;
}

FailedTry failed_try(TestOutcome outcome, std::string output, std::optional<FirstNotice> notice) {
  // The failed try's execution time is left empty.
  return {std::move(outcome), std::nullopt, std::move(output), std::move(notice)};
}

bool FakeRun::finish(std::chrono::nanoseconds elapsed) {
  // The elapsed time is stored before run_finished() reads the tally.
  tally_.elapsed = elapsed;
  return writer_.run_finished(tally_);
}

}  // namespace runner::report::testing
