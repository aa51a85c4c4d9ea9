#pragma once
// What the coordinating thread keeps of one run, shared by the loops, the
// retry policy and the stress scheduler: the tests started, the tally, the
// writer and the channel, and the steps every loop takes (start a test,
// launch its worker, report its result). Owned and used by the coordinating
// thread only.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/output_capture.hpp"
#include "runner/base/run_options.hpp"
#include "runner/base/run_tally.hpp"
#include "runner/base/test_activity.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/base/test_outcome.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/result_channel.hpp"
#include "runner/test_execution.hpp"
#include "runner/worker_thread.hpp"

namespace runner {

// A selected test with its id (its place in the selection).
struct QueuedTest {
  TestId id = 0;
  TestEntry entry;
};

struct RunState {
  using Clock = std::chrono::steady_clock;

  // What the coordinator keeps of a started test, by test id; in a stress
  // run, of each repetition running (in which the test's own is not used).
  struct Started {
    const QueuedTest* queued = nullptr;
    const ExecutionSettings* settings = nullptr;
    std::size_t allowed_tries = 1;
    std::vector<FailedTry> failed_tries;  // the tries that failed so far
    std::shared_ptr<CaptureBuffer> capture;
    Clock::time_point started_at;
    std::optional<WorkerThread> worker;
    bool running = false;                    // started, result not yet received
    std::string output_at_end;               // what it had captured when the run ended early
    std::shared_ptr<TestActivity> activity;  // what it waits for
    std::optional<std::string> waiting_on;   // ... when the run ended early
  };

  RunState(const RunOptions& run_options, report::ReportWriter& report_writer,
           std::chrono::nanoseconds long_running, std::shared_ptr<ResultChannel> result_channel,
           std::size_t test_count);
  // Joins the workers whose tests have ended (join_ending()).
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // Reports the start of `test` and starts its first try.
  void start(const QueuedTest& test, const ExecutionSettings& test_settings);

  // Starts a try of a test from scratch: its own capture, activity record
  // and worker thread (the test makes its own home and processes).
  void start_try(Started& started) { launch(started, started.queued->id, 0); }

  // Starts the worker of `started`, which sends its result as `sent_as`;
  // `repetition` is its number in a stress run (else 0).
  void launch(Started& started, TestId sent_as, std::size_t repetition);

  // The result that the worker of a test or repetition sent, its worker
  // taken (take_test_result()): the thread had only its own exit left, and
  // is joined once it has ended, at a later start or the run's end, so that
  // the coordinator does not wait for it.
  TestResult joined(std::optional<WorkerThread>& worker, TestResult received);

  // Joins every worker that joined() took, waiting for those still ending.
  void join_ending();

  // Reports and counts one joined result; false when fail-fast says stop.
  bool finish(TestResult result);

  // A test, or a repetition, still running when the run ended early, as a
  // failure with `message` and what it was waiting for, when it was waiting
  // on a tool run.
  TestResult unfinished_result(Started& test, const std::string& message) const;

  const RunOptions& options;
  report::ReportWriter& writer;
  std::chrono::nanoseconds long_running_after;
  ExecutionSettings settings;
  std::shared_ptr<ResultChannel> channel;
  std::vector<Started> tests;  // by test id
  std::vector<TestId> start_order;
  std::vector<TestResult> arrived;  // before an early end, not yet reported
  Clock::time_point ended_at;       // when an early end was taken in
  RunTally tally;
  std::vector<WorkerThread> ending;  // workers left by joined()
};

}  // namespace runner
