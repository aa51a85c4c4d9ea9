/*
 * Runs one test and turns how it ended into a result record. start_test reports ignored tests at
 * once, runs benchmarks inline, and otherwise spawns a worker whose body calls run_test and whose
 * completion callback sends the result with apply_join_rule applied; on EAGAIN it runs the test on
 * the calling thread instead. run_test installs the capture target and activity, calls the
 * function through call_test_function (which turns every exception into a RaisedFailure),
 * classifies the ending with classify, tells the activity's end listener the verdict, and builds
 * the record, falling back to unrecorded_result if building it throws. The coordinator then either
 * joins with join_test or hands the worker to take_test_result and join_ended.
 */
#include "runner/test_execution.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "runner/base/failure_notice.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/source_location.hpp"
#include "runner/base/test_activity.hpp"
#include "runner/base/test_failure.hpp"

#include "runner/base/output_sink.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// Restores the calling thread's previous capture target, also when the test
// runs on the coordinating thread.
class CaptureScope {
 public:
  // The previous target is saved before any change; with a null target nothing is installed, and
  // the destructor restores the saved one.
  explicit CaptureScope(std::shared_ptr<CaptureBuffer> target) : previous_(capture_target()) {
    if (target) set_capture_target(std::move(target));
  }
  ~CaptureScope() { set_capture_target(previous_); }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  std::shared_ptr<CaptureBuffer> previous_;
};

// A TestFailure keeps its own message; other exceptions get a notice written here; catch-all
// yields no message, which classify reports as a failure that carried no text.
RaisedFailure call_test_function(const std::function<void()>& fn) {
  try {
    fn();
    return {};
  } catch (const TestFailure& failure) {
    // fail() wrote the notice where the check failed.
    return {true, failure.message()};
  } catch (const std::exception& e) {
    write_failure_notice(e.what(), runner::SourceLocation::current());
    return {true, std::string(e.what())};
  } catch (...) {
    write_failure_notice("unknown exception", runner::SourceLocation::current());
    return {true, std::nullopt};
  }
}

// Atomic because a test may set it while worker threads load it.
std::atomic<void (*)()> g_recording_hook{nullptr};

// The result of a test whose result could not be recorded. Built with as
// little memory as possible: without the message when even that fails.
TestResult unrecorded_result(TestId id, const TestDescriptor& desc, const char* why) noexcept {
  // The outcome is set to failed before anything allocates, so if copying desc or building the
  // message throws, the record still says failed.
  TestResult result;
  result.id = id;
  result.outcome = TestOutcome::failed();
  try {
    result.desc = desc;
    result.outcome = TestOutcome::failed_with(
        std::string("the runner could not record the result of this test: ") + why);
  } catch (...) {
  }
  return result;
}

// One line on why a test failed, for its record: the time limit's, or its
// message's first line.
std::string failure_summary(const TestOutcome& outcome,
                            std::optional<std::chrono::nanoseconds> exec_time) {
  // Example: an exec_time of 1'500'000'000 ns prints "1.500".
  if (outcome.kind == TestOutcome::Kind::kTimeLimitFailed) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f",
                  exec_time ? std::chrono::duration<double>(*exec_time).count() : 0.0);
    return std::string("failed: it took ") + seconds + " s, over the time limit (--ensure-time)";
  }
  if (outcome.kind == TestOutcome::Kind::kFailedWithMessage) return "failed: " + outcome.message;
  return "failed";
}

}  // namespace

TestOutcome classify(const TestDescriptor& desc, const RaisedFailure& ended,
                     std::optional<std::chrono::nanoseconds> exec_time,
                     const std::optional<TimeOptions>& time_options) {
  TestOutcome outcome = TestOutcome::passed();
  // kYes accepts any raised failure, with or without a message.
  switch (desc.should_panic) {
    case ShouldPanic::kNo:
      if (ended.raised) outcome = TestOutcome::failed();
      break;
    case ShouldPanic::kYes:
      if (!ended.raised) outcome = TestOutcome::failed_with("test did not fail as expected");
      break;
    case ShouldPanic::kYesWithMessage:
      if (!ended.raised) {
        outcome = TestOutcome::failed_with("test did not fail as expected");
      } else if (!ended.message) {
        outcome = TestOutcome::failed_with(
            "expected a failure with a text message,\n       failure carried no text\n"
            "  expected text: `" +
            desc.expected_message + "`");
      } else if (ended.message->find(desc.expected_message) == std::string::npos) {
        outcome = TestOutcome::failed_with(
            "failure message did not contain the expected text\n"
            "  failure message: `" +
            *ended.message + "`,\n    expected text: `" + desc.expected_message + "`");
      }
      break;
  }
  // The time limit only turns a pass into a failure; a test that already failed keeps its own
  // outcome.
  if (outcome.kind == TestOutcome::Kind::kPassed && time_options && time_options->error_on_excess &&
      exec_time && time_options->is_critical(desc.test_type, *exec_time)) {
    outcome = TestOutcome::time_limit_failed();
  }
  return outcome;
}

void set_recording_hook_for_testing(void (*hook)()) { g_recording_hook.store(hook); }

TestResult run_test(TestId id, const TestDescriptor& desc, const std::function<void()>& fn,
                    const ExecutionSettings& settings, std::shared_ptr<CaptureBuffer> capture,
                    std::shared_ptr<TestActivity> activity) noexcept {
  try {
    // A buffer of its own, so capture->copy() below always has something to copy.
    if (!capture) capture = std::make_shared<CaptureBuffer>();
    RaisedFailure ended;
    std::optional<std::chrono::nanoseconds> exec_time;
    TestOutcome outcome;
    std::vector<LeakedProcess> leaked;
    {
      // With capture off nothing is installed, so output goes wherever the thread's current target
      // sends it.
      CaptureScope scope(settings.capture ? capture : nullptr);
      const ActivityScope activity_scope(std::move(activity));
      take_first_notice();  // one left over from an earlier test on this thread
      // The clock is read only when time options are set; otherwise exec_time stays empty and
      // classify skips the time check.
      const auto start = settings.time_options ? Clock::now() : Clock::time_point{};
      ended = call_test_function(fn);
      if (settings.time_options) exec_time = Clock::now() - start;
      outcome = classify(desc, ended, exec_time, settings.time_options);
      // What the test keeps for its record learns the verdict while its
      // output is still captured.
      const std::shared_ptr<TestActivity> current = current_test_activity();
      // The activity is read back from the thread because `activity` was moved into the scope.
      if (current) leaked = current->leaked();
      if (std::shared_ptr<TestEndListener> listener = current ? current->end_listener() : nullptr) {
        listener->test_ended(outcome.is_failure()
                                 ? std::optional<std::string>(failure_summary(outcome, exec_time))
                                 : std::nullopt);
      }
    }
    TestResult result;
    result.id = id;
    result.first_notice = take_first_notice();
    // The hook runs after the test and before the copies that can fail, so a hook that throws
    // lands in the catch blocks and yields unrecorded_result.
    if (auto* hook = g_recording_hook.load()) hook();
    result.desc = desc;
    result.outcome = std::move(outcome);
    result.exec_time = exec_time;
    result.leaked = std::move(leaked);
    // Threads the test started may still append; what they add from here on is lost.
    result.output = capture->copy();
    return result;
  } catch (const std::exception& e) {
    return unrecorded_result(id, desc, e.what());
  } catch (...) {
    return unrecorded_result(id, desc, "unknown exception");
  }
}

// Output is not captured and no time limit applies; any failure in any iteration makes the result
// a plain failure.
TestResult run_benchmark(TestId id, const TestDescriptor& desc, const std::function<void()>& fn) {
  constexpr int kSamples = 50;
  constexpr auto kBatchTarget = std::chrono::milliseconds(1);
  TestResult result;
  result.id = id;
  result.desc = desc;
  const RaisedFailure ended = call_test_function([&] {
    // Grow the batch until one batch takes long enough to time reliably.
    std::size_t batch = 1;
    for (;;) {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < batch; ++i) fn();
      // The cap of 2^30 stops the doubling for functions too fast to reach 1 ms in any batch.
      if (Clock::now() - start >= kBatchTarget || batch >= (std::size_t{1} << 30)) break;
      batch *= 2;
    }
    std::vector<double> per_iter;
    for (int s = 0; s < kSamples; ++s) {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < batch; ++i) fn();
      // Time per iteration: a batch of 1024 taking 2 ms gives about 1953 ns.
      const std::chrono::duration<double, std::nano> took = Clock::now() - start;
      per_iter.push_back(took.count() / static_cast<double>(batch));
    }
    std::sort(per_iter.begin(), per_iter.end());
    result.outcome.kind = TestOutcome::Kind::kBench;
    // With 50 sorted samples the median is element 25; the deviation is the spread between the
    // slowest and fastest sample.
    result.outcome.bench.median_ns = per_iter[per_iter.size() / 2];
    result.outcome.bench.deviation_ns = per_iter.back() - per_iter.front();
  });
  if (ended.raised) result.outcome = TestOutcome::failed();
  return result;
}

std::optional<WorkerThread> start_test(const TestEntry& entry, TestId id,
                                       const ExecutionSettings& settings,
                                       const std::shared_ptr<ResultChannel>& channel,
                                       ThreadSpawner spawn, std::shared_ptr<CaptureBuffer> capture,
                                       std::shared_ptr<TestActivity> activity) {
  // Ignored tests never run; their result is sent at once and no thread is started.
  if (settings.force_ignore || entry.desc.ignore) {
    TestResult result;
    result.id = id;
    result.desc = entry.desc;
    result.outcome = TestOutcome::ignored();
    channel->send(std::move(result));
    return std::nullopt;
  }
  if (settings.bench_mode && entry.kind == EntryKind::kBenchmark) {
    channel->send(run_benchmark(id, entry.desc, entry.fn));
    return std::nullopt;
  }
  // The worker owns copies of everything it uses: after fail-fast it may
  // outlive the run and the table. It sends the result as the thread's last
  // act, so that the coordinator need not wait for the thread to learn how
  // its body ended.
  auto result = std::make_shared<std::optional<TestResult>>();
  // Body and completion share `result`, so the completion sends only what the body stored, with
  // the join rule applied.
  SpawnResult spawned = spawn(
      entry.desc.name, settings.stack_size,
      [id, desc = entry.desc, fn = entry.fn, settings, capture, activity, result] {
        *result = run_test(id, desc, fn, settings, capture, activity);
      },
      [channel, result](bool raised) {
        if (*result) channel->send(apply_join_rule(raised, std::move(**result)));
      });
  if (spawned.thread) return std::move(spawned.thread);
  // EAGAIN is the refusal for lack of threads: the test runs here, and its result is sent before
  // returning.
  if (spawned.error == EAGAIN) {
    channel->send(
        run_test(id, entry.desc, entry.fn, settings, std::move(capture), std::move(activity)));
    return std::nullopt;
  }
  throw FatalError("failed to spawn thread to run test: " + describe_errno(spawned.error));
}

// Only a passed outcome changes; a failure keeps its own message.
TestResult apply_join_rule(bool raised_late, TestResult result) {
  if (raised_late && result.outcome.kind == TestOutcome::Kind::kPassed) {
    result.outcome = TestOutcome::failed_with("panicked after reporting success");
  }
  return result;
}

TestResult join_test(std::optional<WorkerThread>& worker, TestResult result) {
  if (!worker) return result;
  // Blocks until the thread exits; the return value tells whether the thread raised.
  const bool raised = worker->join();
  worker.reset();
  return apply_join_rule(raised, std::move(result));
}

TestResult take_test_result(std::optional<WorkerThread>& worker, TestResult result,
                            std::vector<WorkerThread>& ending) {
  if (!worker) return result;
  // The result is returned unchanged, since a worker of start_test already applied the join rule
  // before sending it.
  ending.push_back(std::move(*worker));
  worker.reset();
  return result;
}

void join_ended(std::vector<WorkerThread>& ending, bool wait) {
  std::erase_if(ending, [wait](WorkerThread& worker) {
    // Without wait, only workers whose try_join succeeds are removed; with it, each one is joined
    // and removed.
    if (!wait) return worker.try_join();
    worker.join();
    return true;
  });
}

}  // namespace runner
