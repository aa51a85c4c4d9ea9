#include "runner/run_coordinator.hpp"

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/cleanup_registry.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/output_sink.hpp"
#include "runner/base/run_tally.hpp"
#include "runner/selection.hpp"
#include "runner/sharding.hpp"
#include "runner/shuffle.hpp"
#include "runner/stop_signals.hpp"
#include "runner/test_execution.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

struct QueuedTest {
  TestId id = 0;
  TestEntry entry;
};

std::uint64_t draw_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (ns < 0) throw FatalError("Failed to get system time: the clock is before 1970-01-01");
  return static_cast<std::uint64_t>(ns);
}

// The state of one run, owned by the coordinating thread.
class Run {
 public:
  Run(const RunOptions& options, report::ReportWriter& writer, const RunSurroundings& surroundings,
      std::size_t test_count)
      : options_(options),
        writer_(writer),
        long_running_after_(surroundings.long_running_after),
        channel_(surroundings.channel ? surroundings.channel : std::make_shared<ResultChannel>()),
        tests_(test_count) {
    settings_.capture = !options.no_capture;
    settings_.time_options = options.time_options;
    settings_.force_ignore = options.bench && !options.run_tests;
    settings_.bench_mode = options.bench;
    settings_.stack_size = options.run.stack_size;
    tally_.show_output = options.show_output;
    tally_.retries_on = options.run.retries > 0;
    tally_.passed_list.reserve(test_count);
  }

  RunTally& tally() { return tally_; }

  // Both loops return false when fail-fast stopped them early.
  bool serial_loop(const std::vector<QueuedTest>& tests) {
    for (const QueuedTest& test : tests) {
      if (!run_one_serially(test, settings_)) return false;
    }
    return true;
  }

  bool parallel_loop(const std::vector<QueuedTest>& tests, std::size_t threads) {
    struct Deadline {
      TestId id;
      const TestDescriptor* desc;
      Clock::time_point at;
    };
    std::size_t running_count = 0;
    std::deque<Deadline> deadlines;
    auto next = tests.begin();
    while (running_count > 0 || next != tests.end()) {
      while (running_count < threads && next != tests.end()) {
        const QueuedTest& test = *next++;
        deadlines.push_back({test.id, &test.entry.desc, Clock::now() + long_running_after_});
        start(test, settings_);
        ++running_count;
      }
      std::optional<TestResult> received;
      while (!received) {
        if (deadlines.empty()) {
          received = settle(channel_->receive());
          continue;
        }
        received = channel_->receive_until(deadlines.front().at);
        // A failed try that is retried keeps its test running; a test whose
        // result is in hand has finished, even when its deadline passed
        // while the result was on its way.
        if (received) received = settle(std::move(*received));
        if (received) tests_[received->id].running = false;
        const auto now = Clock::now();
        while (!deadlines.empty() && deadlines.front().at <= now) {
          const Deadline expired = deadlines.front();
          deadlines.pop_front();
          if (tests_[expired.id].running) writer_.test_still_running(*expired.desc);
        }
      }
      --running_count;
      if (!finish(std::move(*received))) return false;
    }
    return true;
  }

  bool run_benchmarks(const std::vector<QueuedTest>& benches) {
    ExecutionSettings bench_settings = settings_;
    bench_settings.force_ignore = false;
    for (const QueuedTest& bench : benches) {
      if (!run_one_serially(bench, bench_settings)) return false;
    }
    return true;
  }

  bool any_running() const {
    for (const Started& test : tests_) {
      if (test.running) return true;
    }
    return false;
  }

  ResultChannel& channel() { return *channel_; }

  // After an early end and before the cleanups: the results that arrived
  // before it count as they are. What a test sends once its tools have been
  // stopped is never taken: that test was running when the run ended. The
  // output of a test still running is taken now, so that what the test
  // writes when its tools die under it is not mistaken for its own failure.
  // A stop signal (`stop_signal`, 0: none) is told to what each running
  // test keeps for its record, which writes it now, while its tools and home
  // are still there; what it adds to the test's output goes with that output.
  void collect_arrived(int stop_signal) {
    for (TestResult& result : channel_->drain()) {
      Started& test = tests_[result.id];
      test.running = false;
      // No retry starts once the run is ending: the try's failure stands.
      arrived_.push_back(last_try(test, std::move(result)));
    }
    ended_at_ = Clock::now();
    for (Started& test : tests_) {
      if (!test.running) continue;
      if (test.capture) test.output_at_end = test.capture->copy();
      if (test.activity) test.waiting_on = test.activity->describe(ended_at_);
      const std::shared_ptr<TestEndListener> listener =
          test.activity && stop_signal != 0 ? test.activity->end_listener() : nullptr;
      if (listener) {
        try {
          test.output_at_end += listener->stopped_by_signal(signal_name(stop_signal), ended_at_);
        } catch (...) {
          // A record that cannot be written must not hold up the stop.
        }
      }
    }
  }

  // After an early end: finishes the results collected before the cleanups,
  // then reports every test still running as failed with `message`, in
  // start order. No worker is joined: a test still running may never end.
  // Every test is reported even when a writer fails on one; the first such
  // error is returned.
  std::exception_ptr report_unfinished(const std::string& message) {
    std::exception_ptr first_error;
    const auto finish_reporting_errors = [&](TestResult result) {
      try {
        finish(std::move(result));
      } catch (const IoError&) {
        if (!first_error) first_error = std::current_exception();
      }
    };
    for (TestResult& result : arrived_) finish_reporting_errors(std::move(result));
    arrived_.clear();
    for (const TestId id : start_order_) {
      Started& test = tests_[id];
      if (!test.running) continue;
      test.running = false;
      TestResult result;
      result.id = id;
      result.desc = test.queued->entry.desc;
      // What it was waiting for, when it was waiting on a tool run.
      result.outcome =
          TestOutcome::failed_with(test.waiting_on ? message + "; " + *test.waiting_on : message);
      if (settings_.time_options) result.exec_time = ended_at_ - test.started_at;
      result.output = std::move(test.output_at_end);
      finish_reporting_errors(last_try(test, std::move(result)));
    }
    // Tests that never started are in no count.
    tally_.total = tally_.passed + tally_.failed + tally_.ignored + tally_.measured;
    return first_error;
  }

 private:
  // What the coordinator keeps of a started test, by test id.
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

  void start(const QueuedTest& test, const ExecutionSettings& settings) {
    Started& started = tests_[test.id];
    started.queued = &test;
    started.settings = &settings;
    // A benchmark is measured once.
    const bool measured = settings.bench_mode && test.entry.kind == EntryKind::kBenchmark;
    started.allowed_tries = measured ? 1 : 1 + options_.run.retries;
    // Running from here: a writer that fails on the start leaves it to be
    // reported as not finished.
    started.started_at = Clock::now();
    started.running = true;
    start_order_.push_back(test.id);
    writer_.test_started(test.entry.desc);
    start_try(started);
  }

  // Starts a try of a test from scratch: its own capture, activity record
  // and worker thread (the test makes its own home and processes).
  void start_try(Started& started) {
    started.capture = std::make_shared<CaptureBuffer>();
    started.activity = std::make_shared<TestActivity>();
    started.started_at = Clock::now();
    started.running = true;
    started.worker = start_test(started.queued->entry, started.queued->id, *started.settings,
                                channel_, &spawn_worker_thread, started.capture, started.activity);
  }

  bool run_one_serially(const QueuedTest& test, const ExecutionSettings& settings) {
    start(test, settings);
    // Receive before joining: a stop must not wait for a test that never ends.
    std::optional<TestResult> result;
    while (!result) result = settle(channel_->receive());
    tests_[test.id].running = false;
    return finish(std::move(*result));
  }

  // Joins the worker of a try that sent `received`. A failed try with tries
  // left, while the run has not been told to stop, is reported as retried
  // and the test starts again on the same slot: nothing is returned. Else
  // the test's result (last_try()).
  std::optional<TestResult> settle(TestResult received) {
    Started& test = tests_[received.id];
    TestResult result = join_test(test.worker, std::move(received));
    if (!result.outcome.is_failure() || test.failed_tries.size() + 1 >= test.allowed_tries ||
        channel_->stop_signal() != 0) {
      return last_try(test, std::move(result));
    }
    result.failed_tries = test.failed_tries;
    result.allowed_tries = test.allowed_tries;
    writer_.test_retrying(result);
    test.failed_tries.push_back({std::move(result.outcome), result.exec_time,
                                 std::move(result.output), std::move(result.first_notice)});
    start_try(test);
    return std::nullopt;
  }

  // The result of a test's last try with the tries that failed before it. A
  // test that passed on a later try is flaky, and fails when flaky tests are
  // to fail the run.
  TestResult last_try(Started& test, TestResult result) const {
    result.failed_tries = std::move(test.failed_tries);
    test.failed_tries.clear();
    result.allowed_tries = test.allowed_tries;
    if (!result.failed_tries.empty() && result.outcome.kind == TestOutcome::Kind::kPassed) {
      result.flaky = true;
      if (options_.run.flaky_fails) {
        result.outcome =
            TestOutcome::failed_with(flaky_note(result.try_number(), result.allowed_tries));
      }
    }
    return result;
  }

  // Reports and counts one joined result; false when fail-fast says stop.
  bool finish(TestResult result) {
    const bool stop = options_.fail_fast && result.outcome.is_failure();
    try {
      writer_.test_finished(result, tally_);
    } catch (const IoError&) {
      // Counted all the same: the writers that still complete their report
      // got this result.
      tally_.record(std::move(result));
      throw;
    }
    tally_.record(std::move(result));
    return !stop;
  }

  const RunOptions& options_;
  report::ReportWriter& writer_;
  std::chrono::nanoseconds long_running_after_;
  ExecutionSettings settings_;
  std::shared_ptr<ResultChannel> channel_;
  std::vector<Started> tests_;  // by test id
  std::vector<TestId> start_order_;
  std::vector<TestResult> arrived_;  // before an early end, not yet reported
  Clock::time_point ended_at_;       // when an early end was taken in
  RunTally tally_;
};

}  // namespace

RunEnd run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                 const RunSurroundings& surroundings) {
  const auto start = Clock::now();
  std::vector<TestEntry> selected = select_tests(table, options);
  // Other shards' tests count as filtered out.
  if (options.run.shard) selected = keep_shard(std::move(selected), *options.run.shard);
  const std::size_t selected_count = selected.size();

  std::vector<QueuedTest> tests;
  std::vector<QueuedTest> benches;
  tests.reserve(selected_count);
  for (std::size_t i = 0; i < selected_count; ++i) {
    QueuedTest queued{i, std::move(selected[i])};
    if (options.bench && queued.entry.kind == EntryKind::kBenchmark) {
      benches.push_back(std::move(queued));
    } else {
      queued.entry.kind = EntryKind::kTest;
      tests.push_back(std::move(queued));
    }
  }

  Run run(options, writer, surroundings, selected_count);
  run.tally().total = selected_count;
  run.tally().filtered_out = table.size() - selected_count;

  RunEnd end;
  std::exception_ptr error;  // the report or fatal error that ended the run
  std::string why;           // what ended it, for the tests still running
  bool fatal = false;
  bool reported_start = false;
  try {
    std::optional<std::uint64_t> seed = options.shuffle_seed;
    if (!seed && options.shuffle) seed = draw_seed();
    // Set first: members that took the event still need the run's end when
    // another one fails on it.
    reported_start = true;
    writer.run_started(selected_count, seed);
    const std::size_t threads = options.run.thread_count;
    if (seed) {
      shuffle_by_name(tests, *seed,
                      [](const QueuedTest& t) -> std::string_view { return t.entry.desc.name; });
    }
    const bool completed =
        threads == 1 ? run.serial_loop(tests) : run.parallel_loop(tests, threads);
    if (completed && options.bench) run.run_benchmarks(benches);
  } catch (const RunStopped& stopped) {
    end.stopped_by = stopped.signal;
  } catch (const IoError& e) {
    error = std::current_exception();
    why = std::string("io error: ") + e.what();
  } catch (const FatalError& e) {
    error = std::current_exception();
    why = std::string("fatal error: ") + e.what();
    fatal = true;
  }
  // A stop outranks an error that came with it: a console write that gave
  // up because of the stop, or a reader that died with the runner.
  if (!end.stopped_by) {
    if (const int signal = run.channel().stop_signal(); signal != 0) end.stopped_by = signal;
  }
  const bool ended_early = end.stopped_by || error;

  // Whatever ended the run, nothing that a running test holds outside this
  // process outlives it.
  if (ended_early) run.collect_arrived(end.stopped_by.value_or(0));
  end.tests_left_running = run.any_running();
  if (end.tests_left_running) run_all_cleanups();
  if (fatal && surroundings.on_fatal_error) surroundings.on_fatal_error();
  // A stop's report is the stop's, whatever error came with it.
  if (error && !end.stopped_by) run.tally().cut_short = true;
  try {
    if (ended_early) {
      const std::string message =
          end.stopped_by ? "stopped by " + signal_name(*end.stopped_by) + " while running"
                         : "not finished: " + why;
      if (std::exception_ptr report_error = run.report_unfinished(message); !error) {
        error = report_error;
      }
    }
    run.tally().elapsed = Clock::now() - start;
    if (reported_start) end.success = writer.run_finished(run.tally());
  } catch (const IoError&) {
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
  return end;
}

void list_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer) {
  ListingTally tally;
  writer.listing_started();
  for (const TestEntry& entry : select_tests(table, options)) {
    const std::string_view kind = entry.kind == EntryKind::kTest ? "test" : "benchmark";
    if (entry.kind == EntryKind::kTest) {
      ++tally.tests;
    } else {
      ++tally.benchmarks;
    }
    if (entry.desc.ignore) ++tally.ignored;
    writer.test_listed(entry.desc, kind);
  }
  writer.listing_finished(tally);
}

}  // namespace runner
