#include "runner/stress_scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "runner/base/output_sink.hpp"

namespace runner {

StressScheduler::StressScheduler(RunState& run, const RetryPolicy& retry)
    : run_(run), retry_(retry) {
  if (run_.options.run.stress.on()) stress_.resize(run_.tests.size());
}

bool StressScheduler::run(const std::vector<const QueuedTest*>& repeated, std::size_t threads) {
  const StressPlan& plan = run_.options.run.stress;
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
        received = run_.channel->receive();
        continue;
      }
      const Clock::time_point deadline = longest->started_at + run_.long_running_after;
      received = run_.channel->receive_until(deadline);
      if (!received && Clock::now() >= deadline) {
        stress_[longest->queued->id].noted_long = true;
        run_.writer.test_still_running(longest->queued->entry.desc);
      }
    }
    --running_count;
    Repetition& slot = repetition_of(received->id);
    slot.running = false;
    --stress_[slot.queued->id].running;
    const bool failed = take_repetition(slot, run_.joined(slot.worker, std::move(*received)));
    if (failed && (plan.stop_at_failure || run_.options.fail_fast)) {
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

bool StressScheduler::any_running() const {
  return std::ranges::any_of(slots_, &Repetition::running);
}

bool StressScheduler::repetition_arrived(TestId id) {
  if (!is_repetition(id)) return false;
  Repetition& slot = repetition_of(id);
  slot.running = false;
  --stress_[slot.queued->id].running;
  return true;
}

// A slot with no repetition running, made when all are busy; the loop
// never runs more repetitions than threads, so there are at most that
// many slots.
std::size_t StressScheduler::free_slot() {
  const auto idle = std::ranges::find(slots_, false, &Repetition::running);
  if (idle != slots_.end()) return static_cast<std::size_t>(idle - slots_.begin());
  slots_.emplace_back();
  return slots_.size() - 1;
}

// Whether `id` is to start another repetition: in a run of a number of
// repetitions, until it has started them all; in a run for a duration,
// until the time has passed. Then the round under way finishes: each test
// starts as many as the one furthest ahead, and no other starts.
bool StressScheduler::repetitions_left(TestId id) {
  const StressState& state = stress_[id];
  if (!stress_deadline_) return state.started < run_.options.run.stress.repetitions;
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
const StressScheduler::Repetition* StressScheduler::first_to_run_long() const {
  const Repetition* first = nullptr;
  for (const Repetition& slot : slots_) {
    if (!slot.running || stress_[slot.queued->id].noted_long) continue;
    if (first == nullptr || slot.started_at < first->started_at) first = &slot;
  }
  return first;
}

// The test to start next: the one with repetitions left that has started
// the fewest, the first of them in run order; null when none is.
const QueuedTest* StressScheduler::next_repetition(const std::vector<const QueuedTest*>& tests) {
  const QueuedTest* next = nullptr;
  for (const QueuedTest* test : tests) {
    if (!repetitions_left(test->id)) continue;
    if (next == nullptr || stress_[test->id].started < stress_[next->id].started) next = test;
  }
  return next;
}

// Starts the next repetition of `test` on slot `slot`, reporting the
// test's start with its first.
void StressScheduler::start_repetition(const QueuedTest& test, std::size_t slot) {
  StressState& state = stress_[test.id];
  Repetition& repetition = slots_[slot];
  repetition = Repetition{};  // the slot's last repetition was joined
  repetition.queued = &test;
  repetition.settings = &run_.settings;
  repetition.number = ++state.started;
  ++state.running;
  // Running from here: a writer that fails on the start leaves it to be
  // reported as not finished.
  repetition.started_at = Clock::now();
  repetition.running = true;
  if (state.started == 1) {
    run_.tests[test.id].queued = &test;
    run_.start_order.push_back(test.id);
    run_.writer.test_started(test.entry.desc);  // once per test
  }
  run_.launch(repetition, slot_id(slot), repetition.number);
}

// Counts a repetition that ended (as `result`) with its test, keeping the
// record of one of the first failures ended, in the order of their
// numbers, and reports a failure. True when it failed.
bool StressScheduler::take_repetition(const Repetition& slot, TestResult result) {
  result.id = slot.queued->id;
  StressState& state = stress_[result.id];
  StressRecord& record = state.record;
  ++record.repetitions;
  const Clock::time_point now = run_.ended_at == Clock::time_point{} ? Clock::now() : run_.ended_at;
  record.total_time += std::chrono::duration_cast<std::chrono::nanoseconds>(now - slot.started_at);
  ++run_.tally.stress->repetitions;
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
  ++run_.tally.stress->failed;
  run_.writer.test_repetition_failed(result, slot.number);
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
void StressScheduler::finish_stress_test(TestId id) {
  StressState& state = stress_[id];
  if (state.finished || state.record.repetitions == 0) return;
  state.finished = true;
  TestResult result;
  result.id = id;
  result.desc = run_.tests[id].queued->entry.desc;
  if (!state.record.first_failed.empty()) {
    const FailedTry& first = state.record.first_failed.front().failure;
    result.outcome = first.outcome;
    result.first_notice = first.first_notice;
  }
  if (run_.settings.time_options) result.exec_time = state.record.total_time;
  result.leaked = std::move(state.record.first_leaked);
  result.stress = std::move(state.record);
  state.record = {};
  ++run_.tally.stress->tests;
  run_.finish(std::move(result));
}

// Once the run is 10 s old, after each repetition: how far it is.
void StressScheduler::report_stress_progress() {
  const Clock::duration elapsed = Clock::now() - stress_began_;
  if (elapsed < std::chrono::seconds(10)) return;
  run_.writer.stress_progress({run_.tally.stress->repetitions, stress_total_,
                               run_.tally.stress->failed,
                               std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)});
}
std::exception_ptr StressScheduler::report_unfinished(const std::string& message) {
  std::exception_ptr first_error;
  const auto reporting_errors = [&](const std::function<void()>& report) {
    try {
      report();
    } catch (const IoError&) {
      if (!first_error) first_error = std::current_exception();
    }
  };
  for (TestResult& result : run_.arrived) {
    if (is_repetition(result.id)) {
      // Not joined, as at any early end.
      const Repetition& slot = repetition_of(result.id);
      reporting_errors([&] { take_repetition(slot, std::move(result)); });
    } else {
      reporting_errors([&] { run_.finish(std::move(result)); });
    }
  }
  run_.arrived.clear();
  for (const TestId id : run_.start_order) {
    if (Started& test = run_.tests[id]; test.running) {
      test.running = false;
      reporting_errors(
          [&] { run_.finish(retry_.last_try(test, run_.unfinished_result(test, message))); });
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
      reporting_errors([&] { take_repetition(*slot, run_.unfinished_result(*slot, message)); });
    }
    reporting_errors([&] { finish_stress_test(id); });
  }
  // Tests that never started are in no count.
  run_.tally.total =
      run_.tally.passed + run_.tally.failed + run_.tally.ignored + run_.tally.measured;
  return first_error;
}

}  // namespace runner
