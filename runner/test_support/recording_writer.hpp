/*
 * Records report events for the runner's own tests. RecordingWriter turns each event into one line
 * appended to a shared EventList. It also keeps the seed, a per-finish count, the results and the
 * final tally as public fields for assertions. WriterRef forwards every event to a writer held by
 * reference, which must outlive it. RecordingLog appends log text to the same list with a "log: "
 * prefix, so log lines and events appear interleaved in the order they arrived.
 */
#pragma once
// A report writer for the runner's own tests: it turns the events it gets
// into one line each, in order, and can share that list with a log sink.

#include <memory>
#include <string>
#include <vector>

#include "runner/base/output_sink.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::testing_util {

using EventList = std::vector<std::string>;

class RecordingWriter final : public report::ReportWriter {
 public:
  // The list can be shared with a RecordingLog, so both append to one sequence.
  explicit RecordingWriter(std::shared_ptr<EventList> events) : events_(std::move(events)) {}

  void listing_started() override { events_->push_back("listing_started"); }
  void test_listed(const TestDescriptor& desc, std::string_view kind) override {
    events_->push_back("listed " + desc.name + " " + std::string(kind));
  }
  void listing_finished(const ListingTally& t) override {
    events_->push_back("listing_finished " + std::to_string(t.tests) + " " +
                       std::to_string(t.benchmarks) + " " + std::to_string(t.ignored));
  }
  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override {
    // The seed is appended only when there is one, e.g. "run_started 22 seed 5"; otherwise the
    // line is "run_started 22".
    events_->push_back("run_started " + std::to_string(count) +
                       (seed ? " seed " + std::to_string(*seed) : ""));
    seed_ = seed;
  }
  void test_started(const TestDescriptor& desc) override {
    events_->push_back("started " + desc.name);
  }
  void test_still_running(const TestDescriptor& desc) override {
    events_->push_back("still_running " + desc.name);
  }
  void test_retrying(const TestResult& failed_try) override {
    events_->push_back("retrying " + failed_try.desc.name + " try " +
                       std::to_string(failed_try.try_number()) + " " +
                       kind_word(failed_try.outcome.kind));
  }
  void test_repetition_failed(const TestResult& failed, std::size_t repetition) override {
    events_->push_back("repetition_failed " + failed.desc.name + " " + std::to_string(repetition));
  }
  void test_finished(const TestResult& result, const RunTally& tally) override {
    events_->push_back("finished " + result.desc.name + " " + kind_word(result.outcome.kind));
    // Stores the sum of passed, failed, ignored and measured in the tally handed over with this
    // finish; e.g. two passed and one ignored give 3.
    counted_before_.push_back(tally.passed + tally.failed + tally.ignored + tally.measured);
    results_.push_back(result);
  }
  bool run_finished(const RunTally& tally) override {
    events_->push_back("run_finished passed " + std::to_string(tally.passed) + " failed " +
                       std::to_string(tally.failed) + " ignored " + std::to_string(tally.ignored) +
                       " filtered " + std::to_string(tally.filtered_out));
    final_tally_ = tally;
    // Passes on the tally's own success verdict as the run's result.
    return tally.succeeded();
  }

  static std::string kind_word(TestOutcome::Kind kind) {
    switch (kind) {
      case TestOutcome::Kind::kPassed:
        return "passed";
      case TestOutcome::Kind::kFailed:
        return "failed";
      case TestOutcome::Kind::kFailedWithMessage:
        return "failed_with_message";
      case TestOutcome::Kind::kIgnored:
        return "ignored";
      case TestOutcome::Kind::kBench:
        return "bench";
      case TestOutcome::Kind::kTimeLimitFailed:
        return "time_limit";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
  }

  // Public so that tests can inspect what was received.
  std::optional<std::uint64_t> seed_;
  std::vector<std::size_t> counted_before_;
  std::vector<TestResult> results_;
  RunTally final_tally_;

 private:
  std::shared_ptr<EventList> events_;
};

// Passes every event on to a writer it does not own.
class WriterRef final : public report::ReportWriter {
 public:
  explicit WriterRef(report::ReportWriter& target) : target_(target) {}
  void listing_started() override { target_.listing_started(); }
  void test_listed(const TestDescriptor& desc, std::string_view kind) override {
    target_.test_listed(desc, kind);
  }
  void listing_finished(const ListingTally& t) override { target_.listing_finished(t); }
  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override {
    target_.run_started(count, seed);
  }
  void test_started(const TestDescriptor& desc) override { target_.test_started(desc); }
  void test_still_running(const TestDescriptor& desc) override { target_.test_still_running(desc); }
  void test_retrying(const TestResult& failed_try) override { target_.test_retrying(failed_try); }
  void test_repetition_failed(const TestResult& failed, std::size_t repetition) override {
    target_.test_repetition_failed(failed, repetition);
  }
  void test_finished(const TestResult& result, const RunTally& tally) override {
    target_.test_finished(result, tally);
  }
  bool run_finished(const RunTally& tally) override { return target_.run_finished(tally); }

 private:
  // Not owned: the target must outlive this wrapper.
  report::ReportWriter& target_;
};

// A log file whose lines join the writer's event list, "log: <text>".
class RecordingLog final : public OutputSink {
 public:
  explicit RecordingLog(std::shared_ptr<EventList> events) : events_(std::move(events)) {}
  void write(std::string_view text) override { events_->push_back("log: " + std::string(text)); }
  // Each write goes straight into the list, so there is nothing to flush.
  void flush() override {}

 private:
  std::shared_ptr<EventList> events_;
};

}  // namespace runner::testing_util
