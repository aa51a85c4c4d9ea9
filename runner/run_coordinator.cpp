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
    if (options.run.stress.on()) {
      tally_.stress.emplace();
      stress_.resize(test_count);
    }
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
    return std::ranges::any_of(slots_, &Repetition::running);
  }

  // ---- Stress runs ----
  // Every selected test runs again and again, from scratch each time (a new
  // capture, activity record and worker; the test makes a new home), up to
  // `threads` repetitions at once, several of one test among them: each
  // runs on a slot of its own (Repetition). The test that has started the
  // fewest repetitions goes next, so the set is repeated round after round.
  // A test's final result, with its StressRecord, comes when its last
  // repetition has ended. Returns false when it stopped at a failed
  // repetition.
  bool stress_loop(const std::vector<QueuedTest>& tests, std::size_t threads) {
    // An ignored test is reported once, as in any run.
    std::vector<const QueuedTest*> repeated;
    for (const QueuedTest& test : tests) {
      if (settings_.force_ignore || test.entry.desc.ignore) {
        run_one_serially(test, settings_);
      } else {
        repeated.push_back(&test);
      }
    }
    const StressPlan& plan = options_.run.stress;
    stress_began_ = Clock::now();
    if (plan.duration) stress_deadline_ = stress_began_ + *plan.duration;
    stress_total_ = plan.repetitions * repeated.size();
    std::size_t running_count = 0;
    for (;;) {
      while (running_count < threads) {
        const QueuedTest* next = next_repetition(repeated);
        if (next == nullptr) break;
        start_repetition(*next, free_slot());
        ++running_count;
      }
      if (running_count == 0) break;
      std::optional<TestResult> received;
      while (!received) {
        // A parallel run notes a repetition running long, once per test.
        const Repetition* longest = threads > 1 ? first_to_run_long() : nullptr;
        if (longest == nullptr) {
          received = channel_->receive();
          continue;
        }
        const Clock::time_point deadline = longest->started_at + long_running_after_;
        received = channel_->receive_until(deadline);
        if (!received && Clock::now() >= deadline) {
          stress_[longest->queued->id].noted_long = true;
          writer_.test_still_running(longest->queued->entry.desc);
        }
      }
      --running_count;
      Repetition& slot = repetition_of(received->id);
      slot.running = false;
      --stress_[slot.queued->id].running;
      const bool failed = take_repetition(slot, join_test(slot.worker, std::move(*received)));
      if (failed && (plan.stop_at_failure || options_.fail_fast)) {
        // What ran is reported: the repetitions still running are left to
        // the cleanups, as fail-fast leaves its tests, and not counted.
        for (const QueuedTest* queued : repeated) finish_stress_test(queued->id);
        return false;
      }
      for (const QueuedTest* queued : repeated) {
        if (stress_[queued->id].running == 0 && !repetitions_left(queued->id)) {
          finish_stress_test(queued->id);
        }
      }
      report_stress_progress();
    }
    return true;
  }

  bool stress_on() const { return tally_.stress.has_value(); }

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
      if (is_repetition(result.id)) {
        // Counted with its test when the run's end is reported.
        Repetition& slot = repetition_of(result.id);
        slot.running = false;
        --stress_[slot.queued->id].running;
        arrived_.push_back(std::move(result));
        continue;
      }
      Started& test = tests_[result.id];
      test.running = false;
      // No retry starts once the run is ending: the try's failure stands.
      arrived_.push_back(last_try(test, std::move(result)));
    }
    ended_at_ = Clock::now();
    const auto take_in = [this, stop_signal](auto& test) {
      if (!test.running) return;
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
    };
    std::ranges::for_each(tests_, take_in);
    std::ranges::for_each(slots_, take_in);
  }

  // After an early end: finishes the results collected before the cleanups,
  // then reports every test still running as failed with `message`, in
  // start order. No worker is joined: a test still running may never end.
  // Every test is reported even when a writer fails on one; the first such
  // error is returned.
  std::exception_ptr report_unfinished(const std::string& message) {
    if (stress_on()) return report_unfinished_stress(message);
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
      finish_reporting_errors(last_try(test, unfinished_result(test, message)));
    }
    // Tests that never started are in no count.
    tally_.total = tally_.passed + tally_.failed + tally_.ignored + tally_.measured;
    return first_error;
  }

  // After fail-fast and the cleanups: a test still running in a retry has
  // been reported retried (and its failed try's home may be kept), so it
  // ends failed with its last failed try and the tries before it, in start
  // order. The others still running stay unreported. Returns the first
  // writer error; every such test is reported all the same.
  std::exception_ptr report_cut_off_retries() {
    std::exception_ptr first_error;
    for (const TestId id : start_order_) {
      Started& test = tests_[id];
      if (!test.running || test.failed_tries.empty()) continue;
      test.running = false;
      FailedTry last = std::move(test.failed_tries.back());
      test.failed_tries.pop_back();
      TestResult result;
      result.id = id;
      result.desc = test.queued->entry.desc;
      result.outcome = std::move(last.outcome);
      result.exec_time = last.exec_time;
      result.output = std::move(last.output);
      result.first_notice = std::move(last.first_notice);
      try {
        finish(last_try(test, std::move(result)));
      } catch (const IoError&) {
        if (!first_error) first_error = std::current_exception();
      }
    }
    return first_error;
  }

 private:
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

  // A test, or a repetition, still running when the run ended early, as a
  // failure with `message` and what it was waiting for, when it was waiting
  // on a tool run.
  TestResult unfinished_result(Started& test, const std::string& message) const {
    TestResult result;
    result.id = test.queued->id;
    result.desc = test.queued->entry.desc;
    result.outcome =
        TestOutcome::failed_with(test.waiting_on ? message + "; " + *test.waiting_on : message);
    if (settings_.time_options) result.exec_time = ended_at_ - test.started_at;
    result.output = std::move(test.output_at_end);
    return result;
  }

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
  void start_try(Started& started) { launch(started, started.queued->id, 0); }

  // Starts the worker of `started`, which sends its result as `sent_as`;
  // `repetition` is its number in a stress run (else 0).
  void launch(Started& started, TestId sent_as, std::size_t repetition) {
    started.capture = std::make_shared<CaptureBuffer>();
    started.activity = std::make_shared<TestActivity>(repetition);
    started.started_at = Clock::now();
    started.running = true;
    started.worker = start_test(started.queued->entry, sent_as, *started.settings, channel_,
                                &spawn_worker_thread, started.capture, started.activity);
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
                                 std::move(result.output), std::move(result.first_notice),
                                 std::move(result.leaked)});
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

  // ---- Stress runs: what the coordinator keeps of each test ----
  struct StressState {
    std::size_t started = 0;  // repetitions started
    std::size_t running = 0;  // repetitions started and not yet ended
    StressRecord record;
    bool finished = false;    // its final result reported
    bool noted_long = false;  // a running-long notice given
  };

  // A repetition on its slot: started as a test's try is, with its number
  // (from 1, unique per test). Its worker sends its result under the slot's
  // id, past the test ids (slot_id()).
  struct Repetition : Started {
    std::size_t number = 0;
  };

  TestId slot_id(std::size_t slot) const { return tests_.size() + slot; }
  bool is_repetition(TestId id) const { return id >= tests_.size(); }
  Repetition& repetition_of(TestId id) { return slots_[id - tests_.size()]; }

  // A slot with no repetition running, made when all are busy; the loop
  // never runs more repetitions than threads, so there are at most that
  // many slots.
  std::size_t free_slot() {
    const auto idle = std::ranges::find(slots_, false, &Repetition::running);
    if (idle != slots_.end()) return static_cast<std::size_t>(idle - slots_.begin());
    slots_.emplace_back();
    return slots_.size() - 1;
  }

  // Whether `id` is to start another repetition: in a run of a number of
  // repetitions, until it has started them all; in a run for a duration,
  // until the time has passed. Then the round under way finishes: each test
  // starts as many as the one furthest ahead, and no other starts.
  bool repetitions_left(TestId id) {
    const StressState& state = stress_[id];
    if (!stress_deadline_) return state.started < options_.run.stress.repetitions;
    if (!last_round_) {
      if (Clock::now() < *stress_deadline_) return true;
      std::size_t furthest = 0;
      for (const StressState& other : stress_) furthest = std::max(furthest, other.started);
      last_round_ = furthest;
    }
    return state.started < *last_round_;
  }

  // The running repetition that reaches the running-long notice first,
  // among those of tests not noted yet; null when none is.
  const Repetition* first_to_run_long() const {
    const Repetition* first = nullptr;
    for (const Repetition& slot : slots_) {
      if (!slot.running || stress_[slot.queued->id].noted_long) continue;
      if (first == nullptr || slot.started_at < first->started_at) first = &slot;
    }
    return first;
  }

  // The test to start next: the one with repetitions left that has started
  // the fewest, the first of them in run order; null when none is.
  const QueuedTest* next_repetition(const std::vector<const QueuedTest*>& tests) {
    const QueuedTest* next = nullptr;
    for (const QueuedTest* test : tests) {
      if (!repetitions_left(test->id)) continue;
      if (next == nullptr || stress_[test->id].started < stress_[next->id].started) next = test;
    }
    return next;
  }

  // Starts the next repetition of `test` on slot `slot`, reporting the
  // test's start with its first.
  void start_repetition(const QueuedTest& test, std::size_t slot) {
    StressState& state = stress_[test.id];
    Repetition& repetition = slots_[slot];
    repetition = Repetition{};  // the slot's last repetition was joined
    repetition.queued = &test;
    repetition.settings = &settings_;
    repetition.number = ++state.started;
    ++state.running;
    // Running from here: a writer that fails on the start leaves it to be
    // reported as not finished.
    repetition.started_at = Clock::now();
    repetition.running = true;
    if (state.started == 1) {
      tests_[test.id].queued = &test;
      start_order_.push_back(test.id);
      writer_.test_started(test.entry.desc);  // once per test
    }
    launch(repetition, slot_id(slot), repetition.number);
  }

  // Counts a repetition that ended (as `result`) with its test, keeping the
  // record of one of the first failures ended, in the order of their
  // numbers, and reports a failure. True when it failed.
  bool take_repetition(const Repetition& slot, TestResult result) {
    result.id = slot.queued->id;
    StressState& state = stress_[result.id];
    StressRecord& record = state.record;
    ++record.repetitions;
    const Clock::time_point now = ended_at_ == Clock::time_point{} ? Clock::now() : ended_at_;
    record.total_time +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - slot.started_at);
    ++tally_.stress->repetitions;
    if (!result.leaked.empty()) {
      ++record.leaked;
      for (LeakedProcess& process : result.leaked) {
        if (record.first_leaked.size() < kStressFailuresKept) {
          record.first_leaked.push_back(std::move(process));
        }
      }
    }
    if (!result.outcome.is_failure()) return false;
    ++record.failed;
    ++tally_.stress->failed;
    writer_.test_repetition_failed(result, slot.number);
    if (record.first_failed.size() < kStressFailuresKept) {
      const auto at = std::ranges::upper_bound(record.first_failed, slot.number, {},
                                               &FailedRepetition::repetition);
      record.first_failed.insert(at, {slot.number,
                                      {std::move(result.outcome), result.exec_time,
                                       std::move(result.output), std::move(result.first_notice)}});
    }
    return true;
  }

  // Reports the final result of a test that ran at least one repetition:
  // the outcome of its first failed repetition, or passed.
  void finish_stress_test(TestId id) {
    StressState& state = stress_[id];
    if (state.finished || state.record.repetitions == 0) return;
    state.finished = true;
    TestResult result;
    result.id = id;
    result.desc = tests_[id].queued->entry.desc;
    if (!state.record.first_failed.empty()) {
      const FailedTry& first = state.record.first_failed.front().failure;
      result.outcome = first.outcome;
      result.first_notice = first.first_notice;
    }
    if (settings_.time_options) result.exec_time = state.record.total_time;
    result.leaked = std::move(state.record.first_leaked);
    result.stress = std::move(state.record);
    state.record = {};
    ++tally_.stress->tests;
    finish(std::move(result));
  }

  // Once the run is 10 s old, after each repetition: how far it is.
  void report_stress_progress() {
    const Clock::duration elapsed = Clock::now() - stress_began_;
    if (elapsed < std::chrono::seconds(10)) return;
    writer_.stress_progress({tally_.stress->repetitions, stress_total_, tally_.stress->failed,
                             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)});
  }

  // report_unfinished() of a stress run: the repetitions that arrived count
  // as they are, a repetition still running fails with `message`, and every
  // test that ran a repetition gets its final result, in start order (its
  // repetitions still running in the order of their numbers). A test's
  // result that arrived (an ignored test's) is reported as it is.
  std::exception_ptr report_unfinished_stress(const std::string& message) {
    std::exception_ptr first_error;
    const auto reporting_errors = [&](const std::function<void()>& report) {
      try {
        report();
      } catch (const IoError&) {
        if (!first_error) first_error = std::current_exception();
      }
    };
    for (TestResult& result : arrived_) {
      if (is_repetition(result.id)) {
        // Not joined, as at any early end.
        const Repetition& slot = repetition_of(result.id);
        reporting_errors([&] { take_repetition(slot, std::move(result)); });
      } else {
        reporting_errors([&] { finish(std::move(result)); });
      }
    }
    arrived_.clear();
    for (const TestId id : start_order_) {
      if (Started& test = tests_[id]; test.running) {
        test.running = false;
        reporting_errors([&] { finish(last_try(test, unfinished_result(test, message))); });
        continue;
      }
      std::vector<Repetition*> running;
      for (Repetition& slot : slots_) {
        if (slot.running && slot.queued->id == id) running.push_back(&slot);
      }
      std::ranges::sort(running, {}, &Repetition::number);
      for (Repetition* slot : running) {
        slot->running = false;
        --stress_[id].running;
        reporting_errors([&] { take_repetition(*slot, unfinished_result(*slot, message)); });
      }
      reporting_errors([&] { finish_stress_test(id); });
    }
    // Tests that never started are in no count.
    tally_.total = tally_.passed + tally_.failed + tally_.ignored + tally_.measured;
    return first_error;
  }

  Clock::time_point stress_began_;
  std::optional<Clock::time_point> stress_deadline_;
  std::optional<std::size_t> last_round_;  // after the deadline: repetitions to start
  std::size_t stress_total_ = 0;           // repetitions to run; 0 for a duration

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
  std::vector<StressState> stress_;  // by test id, in a stress run
  std::vector<Repetition> slots_;    // the repetitions of a stress run, up to the thread count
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
    bool completed = false;
    if (options.run.stress.on()) {
      completed = run.stress_loop(tests, threads);
    } else {
      completed = threads == 1 ? run.serial_loop(tests) : run.parallel_loop(tests, threads);
    }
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
