#pragma once
// Shared fixtures of the report writer tests: a terminal that records what
// a writer sends it, results to feed a writer, and a way to run the external
// checkers (xmllint, jq) on written documents.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/run_tally.hpp"
#include "runner/base/test_outcome.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/terminal/terminal.hpp"
#include "test_support/shell.hpp"
#include "test_support/temp_dir.hpp"

namespace runner::report::testing {

// Everything a RecordingTerminal was sent. Colour calls are rendered into
// `text` as "<fg:N>" and "<reset>" so golden texts show where colour goes.
struct Recording {
  std::string text;
  std::vector<std::string> writes;  // each write() call, in order
  int unflushed_writes = 0;         // writes followed by another write before a flush
  bool pending = false;             // the last write has not been flushed yet

  // Whether every write was flushed before the next write and at the end.
  bool all_flushed() const { return unflushed_writes == 0 && !pending; }
};

// Without colour, the colour calls record nothing, as a PlainTerminal
// writes nothing for them.
class RecordingTerminal final : public terminal::Terminal {
 public:
  explicit RecordingTerminal(Recording& rec, bool colour = true) : rec_(rec), colour_(colour) {}
  void write(std::string_view text) override;
  void flush() override { rec_.pending = false; }
  void set_foreground(std::uint32_t color) override;
  void reset() override {
    if (colour_) rec_.text += "<reset>";
  }

 private:
  Recording& rec_;
  bool colour_;
};

inline std::unique_ptr<terminal::Terminal> recording_terminal(Recording& rec, bool colour = true) {
  return std::make_unique<RecordingTerminal>(rec, colour);
}

// A sink that records like RecordingTerminal (for JSON and JUnit).
class RecordingSink final : public OutputSink {
 public:
  explicit RecordingSink(Recording& rec) : terminal_(rec) {}
  void write(std::string_view text) override { terminal_.write(text); }
  void flush() override { terminal_.flush(); }

 private:
  RecordingTerminal terminal_;
};

inline std::unique_ptr<OutputSink> recording_sink(Recording& rec) {
  return std::make_unique<RecordingSink>(rec);
}

// An integration test, as every test of this executable is.
TestDescriptor integration_test(std::string name);

// An integration test marked ignored, with or without a reason.
TestDescriptor ignored_test(std::string name, std::optional<std::string> message = std::nullopt);

TestResult make_result(TestDescriptor desc, TestOutcome outcome, std::string output = "",
                       std::optional<std::chrono::nanoseconds> exec_time = std::nullopt);

// `last` as the final try of a test that had `allowed` tries, after the
// failed tries `earlier`: flaky when it passed, and with `flaky_fails` then
// failed with the flaky note, as the coordinator makes it.
TestResult after_tries(TestResult last, std::vector<FailedTry> earlier, std::size_t allowed,
                       bool flaky_fails = false);

// A failed try with its output and, when given, its first notice.
FailedTry failed_try(TestOutcome outcome, std::string output,
                     std::optional<FirstNotice> notice = std::nullopt);

// The final result of `desc` in a stress run of `repetitions` repetitions,
// `failed` of which failed; `kept` are the first of them with their
// records, numbered. Its outcome is the first kept one's, as the
// coordinator makes it.
TestResult stressed(TestDescriptor desc, std::size_t repetitions, std::size_t failed,
                    std::vector<FailedRepetition> kept = {},
                    std::chrono::nanoseconds total_time = std::chrono::milliseconds(0));

// Drives a writer through a run the way the coordinator does, keeping the
// tally: test_finished() sees the tally before the result is counted.
class FakeRun {
 public:
  explicit FakeRun(ReportWriter& writer, bool show_output = false);
  FakeRun& start(std::size_t test_count, std::optional<std::uint64_t> seed = std::nullopt,
                 std::size_t filtered_out = 0);
  FakeRun& started(const TestDescriptor& desc);
  FakeRun& still_running(const TestDescriptor& desc);
  FakeRun& finished(const TestResult& result);
  // Retries on: the tally says so (the suite event and the summary count
  // flaky tests).
  FakeRun& with_retries();
  // One test of a serial run with retries: started(), test_retrying() for
  // each of its failed tries, then finished().
  FakeRun& run_tries(const TestResult& result);
  // A stress run: the tally counts its repetitions.
  FakeRun& with_stress();
  // One test of a stress run: started(), test_repetition_failed() for each
  // kept failed repetition, then finished(); counted in the stress totals.
  FakeRun& run_stress(const TestResult& result);
  // started() then finished(): one test of a serial run.
  FakeRun& run(const TestResult& result);
  bool finish(std::chrono::nanoseconds elapsed = std::chrono::milliseconds(1234));
  const RunTally& tally() const { return tally_; }

 private:
  ReportWriter& writer_;
  RunTally tally_;
};

// The one temporary directory of the unit tests.
using TempDir = ::test_support::TempDir;

// Running the system's tools (jq, xmllint), and quoting words for the shell.
using ::test_support::CommandResult;
using ::test_support::run_shell;
using ::test_support::shell_quote;
using ::test_support::tool_available;

}  // namespace runner::report::testing
