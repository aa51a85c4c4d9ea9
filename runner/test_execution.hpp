#pragma once
// Starting, running, classifying and joining one test.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/output_capture.hpp"
#include "runner/base/test_activity.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/base/test_outcome.hpp"
#include "runner/base/time_options.hpp"
#include "runner/result_channel.hpp"
#include "runner/worker_thread.hpp"

namespace runner {

struct ExecutionSettings {
  bool capture = true;
  std::optional<TimeOptions> time_options;  // present when time reporting is on
  bool force_ignore = false;                // bench mode without --test
  bool bench_mode = false;
  std::size_t stack_size = kDefaultStackSize;
};

// How a test function ended.
struct RaisedFailure {
  bool raised = false;
  std::optional<std::string> message;  // absent when the failure carried no text
};

// The outcome for a test that ended as `ended` after `exec_time` (present
// when time options are).
TestOutcome classify(const TestDescriptor& desc, const RaisedFailure& ended,
                     std::optional<std::chrono::nanoseconds> exec_time,
                     const std::optional<TimeOptions>& time_options);

// Runs `fn` on the calling thread with its output captured into `capture`
// (when capture is on; a buffer of its own when `capture` is null), and
// `activity` as the thread's test activity (what the test waits for), and
// returns its result record. Never throws: when recording the result fails
// (say, no memory left to copy the captured output), the result is the test
// failed with a message saying that the runner could not record it.
TestResult run_test(TestId id, const TestDescriptor& desc, const std::function<void()>& fn,
                    const ExecutionSettings& settings,
                    std::shared_ptr<CaptureBuffer> capture = nullptr,
                    std::shared_ptr<TestActivity> activity = nullptr) noexcept;

// For tests: called while a worker records a result (after the test function
// returned), so that a test can make recording fail. Null: nothing.
void set_recording_hook_for_testing(void (*hook)());

// Measures a benchmark function on the calling thread.
TestResult run_benchmark(TestId id, const TestDescriptor& desc, const std::function<void()>& fn);

using ThreadSpawner = SpawnResult (*)(const std::string& name, std::size_t stack_size,
                                      std::function<void()> body,
                                      std::function<void(bool raised)> then);

// Sends exactly one result for `entry` on `channel`, at once or when the test
// has ended; returns the worker thread when one was started. A worker sends
// the result as its thread's last act, with the join rule (apply_join_rule())
// applied: once it is received, the thread has only its own exit left. A refusal for
// lack of threads runs the test on the calling thread; any other refusal
// throws FatalError. The test's output is captured into `capture` when given,
// so that the caller can read what it wrote so far, and what it waits for
// is noted in `activity` when given.
std::optional<WorkerThread> start_test(const TestEntry& entry, TestId id,
                                       const ExecutionSettings& settings,
                                       const std::shared_ptr<ResultChannel>& channel,
                                       ThreadSpawner spawn = &spawn_worker_thread,
                                       std::shared_ptr<CaptureBuffer> capture = nullptr,
                                       std::shared_ptr<TestActivity> activity = nullptr);

// Waits for the worker (if any) and returns `result`, changed to a failure
// when the worker raised after reporting success.
TestResult join_test(std::optional<WorkerThread>& worker, TestResult result);

// join_test() for a worker of start_test() that sent `result`, without
// waiting for the thread's exit: the worker is moved to `ending`, for
// join_ended() to join once it has ended.
TestResult take_test_result(std::optional<WorkerThread>& worker, TestResult result,
                            std::vector<WorkerThread>& ending);

// Joins the workers of `ending` that have ended and removes them; with
// `wait`, all of them, waiting for those still ending.
void join_ended(std::vector<WorkerThread>& ending, bool wait);

// The rule join_test() applies, for a worker already joined: `raised_late`
// tells whether it raised after sending `result`.
TestResult apply_join_rule(bool raised_late, TestResult result);

}  // namespace runner
