#include "runner/run_coordinator.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/cleanup_registry.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/output_sink.hpp"
#include "runner/base/run_tally.hpp"
#include "runner/retry_policy.hpp"
#include "runner/run_state.hpp"
#include "runner/selection.hpp"
#include "runner/sharding.hpp"
#include "runner/shuffle.hpp"
#include "runner/stop_signals.hpp"
#include "runner/stress_scheduler.hpp"
#include "runner/test_execution.hpp"

namespace runner {
namespace {

using Clock = RunState::Clock;

std::uint64_t draw_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (ns < 0) throw FatalError("Failed to get system time: the clock is before 1970-01-01");
  return static_cast<std::uint64_t>(ns);
}

// The state of one run, owned by the coordinating thread: the serial and
// parallel loops, and the end of a run that ended early. The retry policy
// and the stress scheduler are its own types (retry_policy.hpp,
// stress_scheduler.hpp), on the state they share (run_state.hpp).
class Run {
 public:
  using Clock = RunState::Clock;
  using Started = RunState::Started;

  Run(const RunOptions& options, report::ReportWriter& writer, const RunSurroundings& surroundings,
      std::size_t test_count)
      : run_(options, writer, surroundings.long_running_after, surroundings.channel, test_count),
        retry_(run_),
        stress_(run_, retry_) {}

  RunTally& tally() { return run_.tally; }

  // Both loops return false when fail-fast stopped them early.
  bool serial_loop(const std::vector<QueuedTest>& tests) {
    for (const QueuedTest& test : tests) {
      if (!run_one_serially(test, run_.settings)) return false;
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
        deadlines.push_back({test.id, &test.entry.desc, Clock::now() + run_.long_running_after});
        run_.start(test, run_.settings);
        ++running_count;
      }
      std::optional<TestResult> received;
      while (!received) {
        if (deadlines.empty()) {
          received = retry_.settle(run_.channel->receive());
          continue;
        }
        received = run_.channel->receive_until(deadlines.front().at);
        // A failed try that is retried keeps its test running; a test whose
        // result is in hand has finished, even when its deadline passed
        // while the result was on its way.
        if (received) received = retry_.settle(std::move(*received));
        if (received) run_.tests[received->id].running = false;
        const auto now = Clock::now();
        while (!deadlines.empty() && deadlines.front().at <= now) {
          const Deadline expired = deadlines.front();
          deadlines.pop_front();
          if (run_.tests[expired.id].running) run_.writer.test_still_running(*expired.desc);
        }
      }
      --running_count;
      if (!run_.finish(std::move(*received))) return false;
    }
    return true;
  }

  bool run_benchmarks(const std::vector<QueuedTest>& benches) {
    ExecutionSettings bench_settings = run_.settings;
    bench_settings.force_ignore = false;
    for (const QueuedTest& bench : benches) {
      if (!run_one_serially(bench, bench_settings)) return false;
    }
    return true;
  }

  bool any_running() const {
    for (const Started& test : run_.tests) {
      if (test.running) return true;
    }
    return stress_.any_running();
  }

  // A stress run (StressScheduler). Returns false when it stopped at a
  // failed repetition.
  bool stress_loop(const std::vector<QueuedTest>& tests, std::size_t threads) {
    // An ignored test is reported once, as in any run.
    std::vector<const QueuedTest*> repeated;
    for (const QueuedTest& test : tests) {
      if (run_.settings.force_ignore || test.entry.desc.ignore) {
        run_one_serially(test, run_.settings);
      } else {
        repeated.push_back(&test);
      }
    }
    return stress_.run(repeated, threads);
  }

  bool stress_on() const { return run_.tally.stress.has_value(); }

  ResultChannel& channel() { return *run_.channel; }

  // After an early end and before the cleanups: the results that arrived
  // before it count as they are. What a test sends once its tools have been
  // stopped is never taken: that test was running when the run ended. The
  // output of a test still running is taken now, so that what the test
  // writes when its tools die under it is not mistaken for its own failure.
  // A stop signal (`stop_signal`, 0: none) is told to what each running
  // test keeps for its record, which writes it now, while its tools and home
  // are still there; what it adds to the test's output goes with that output.
  void collect_arrived(int stop_signal) {
    for (TestResult& result : run_.channel->drain()) {
      if (stress_.repetition_arrived(result.id)) {
        // Counted with its test when the run's end is reported.
        run_.arrived.push_back(std::move(result));
        continue;
      }
      Started& test = run_.tests[result.id];
      test.running = false;
      // No retry starts once the run is ending: the try's failure stands.
      run_.arrived.push_back(retry_.last_try(test, std::move(result)));
    }
    run_.ended_at = Clock::now();
    const auto take_in = [this, stop_signal](auto& test) {
      if (!test.running) return;
      if (test.capture) test.output_at_end = test.capture->copy();
      if (test.activity) test.waiting_on = test.activity->describe(run_.ended_at);
      const std::shared_ptr<TestEndListener> listener =
          test.activity && stop_signal != 0 ? test.activity->end_listener() : nullptr;
      if (listener) {
        try {
          test.output_at_end +=
              listener->stopped_by_signal(signal_name(stop_signal), run_.ended_at);
        } catch (...) {
          // A record that cannot be written must not hold up the stop.
        }
      }
    };
    std::ranges::for_each(run_.tests, take_in);
    std::ranges::for_each(stress_.slots(), take_in);
  }

  // After an early end: finishes the results collected before the cleanups,
  // then reports every test still running as failed with `message`, in
  // start order. No worker is joined: a test still running may never end.
  // Every test is reported even when a writer fails on one; the first such
  // error is returned.
  std::exception_ptr report_unfinished(const std::string& message) {
    if (stress_on()) return stress_.report_unfinished(message);
    std::exception_ptr first_error;
    const auto finish_reporting_errors = [&](TestResult result) {
      try {
        run_.finish(std::move(result));
      } catch (const IoError&) {
        if (!first_error) first_error = std::current_exception();
      }
    };
    for (TestResult& result : run_.arrived) finish_reporting_errors(std::move(result));
    run_.arrived.clear();
    for (const TestId id : run_.start_order) {
      Started& test = run_.tests[id];
      if (!test.running) continue;
      test.running = false;
      finish_reporting_errors(retry_.last_try(test, run_.unfinished_result(test, message)));
    }
    // Tests that never started are in no count.
    run_.tally.total =
        run_.tally.passed + run_.tally.failed + run_.tally.ignored + run_.tally.measured;
    return first_error;
  }

  // After fail-fast (RetryPolicy::report_cut_off_retries()).
  std::exception_ptr report_cut_off_retries() { return retry_.report_cut_off_retries(); }

 private:
  bool run_one_serially(const QueuedTest& test, const ExecutionSettings& settings) {
    run_.start(test, settings);
    // Receive before joining: a stop must not wait for a test that never ends.
    std::optional<TestResult> result;
    while (!result) result = retry_.settle(run_.channel->receive());
    run_.tests[test.id].running = false;
    return run_.finish(std::move(*result));
  }

  RunState run_;
  RetryPolicy retry_;
  StressScheduler stress_;
};

// The selected tests of the run's shard, with their ids; in a bench run
// the benchmarks apart (measured after the tests), else run as tests.
struct Queue {
  std::vector<QueuedTest> tests;
  std::vector<QueuedTest> benches;
  std::size_t selected = 0;
};

Queue queue_tests(const RunOptions& options, const TestTable& table) {
  std::vector<TestEntry> selected = select_tests(table, options);
  // Other shards' tests count as filtered out.
  if (options.run.shard) selected = keep_shard(std::move(selected), *options.run.shard);
  Queue queue;
  queue.selected = selected.size();
  queue.tests.reserve(queue.selected);
  for (std::size_t i = 0; i < queue.selected; ++i) {
    QueuedTest queued{i, std::move(selected[i])};
    if (options.bench && queued.entry.kind == EntryKind::kBenchmark) {
      queue.benches.push_back(std::move(queued));
    } else {
      queued.entry.kind = EntryKind::kTest;
      queue.tests.push_back(std::move(queued));
    }
  }
  return queue;
}

// Reports the run's start and runs `queue`: in its order or shuffled, by
// the stress scheduler or the serial or parallel loop, then the
// benchmarks. `reported_start` is set before the start is reported.
void run_queue(Run& run, const RunOptions& options, Queue& queue, report::ReportWriter& writer,
               bool& reported_start) {
  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (!seed && options.shuffle) seed = draw_seed();
  // Set first: members that took the event still need the run's end when
  // another one fails on it.
  reported_start = true;
  writer.run_started(queue.selected, seed);
  const std::size_t threads = options.run.thread_count;
  if (seed) {
    shuffle_by_name(queue.tests, *seed,
                    [](const QueuedTest& t) -> std::string_view { return t.entry.desc.name; });
  }
  bool completed = false;
  if (options.run.stress.on()) {
    completed = run.stress_loop(queue.tests, threads);
  } else {
    completed =
        threads == 1 ? run.serial_loop(queue.tests) : run.parallel_loop(queue.tests, threads);
  }
  if (completed && options.bench) run.run_benchmarks(queue.benches);
}

}  // namespace

RunEnd run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                 const RunSurroundings& surroundings) {
  const auto start = Clock::now();
  Queue queue = queue_tests(options, table);
  const std::size_t selected_count = queue.selected;

  Run run(options, writer, surroundings, selected_count);
  run.tally().total = selected_count;
  run.tally().filtered_out = table.size() - selected_count;

  RunEnd end;
  std::exception_ptr error;  // the report or fatal error that ended the run
  std::string why;           // what ended it, for the tests still running
  bool fatal = false;
  bool reported_start = false;
  try {
    run_queue(run, options, queue, writer, reported_start);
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
    } else {
      error = run.report_cut_off_retries();  // after fail-fast; none after a full run
    }
    run.tally().elapsed = Clock::now() - start;
    if (reported_start) end.success = writer.run_finished(run.tally());
  } catch (const IoError&) {
    if (!error) error = std::current_exception();
  }
  for (const CompletedTest& flaky : run.tally().flaky_list)
    end.flaky_tests.push_back(flaky.desc.name);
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
