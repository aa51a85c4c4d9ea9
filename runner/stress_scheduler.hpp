#pragma once
// The stress scheduler: every selected test runs again and again, from
// scratch each time (a new capture, activity record and worker; the test
// makes a new home), up to `threads` repetitions at once, several of one
// test among them: each runs on a slot of its own (Repetition). The test
// that has started the fewest repetitions goes next, so the set is repeated
// round after round. A test's final result, with its StressRecord, comes
// when its last repetition has ended. It reports the run's progress, and its
// part of an early end.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/test_outcome.hpp"
#include "runner/retry_policy.hpp"
#include "runner/run_state.hpp"

namespace runner {

class StressScheduler {
 public:
  using Clock = RunState::Clock;
  using Started = RunState::Started;

  // A repetition on its slot: started as a test's try is, with its number
  // (from 1, unique per test). Its worker sends its result under the slot's
  // id, past the test ids (slot_id()).
  struct Repetition : Started {
    std::size_t number = 0;
  };

  // `retry` gives a test's result that arrived (an ignored test's) at an
  // early end its tries.
  StressScheduler(RunState& run, const RetryPolicy& retry);

  // Runs the repetitions of `repeated` (the ignored tests are not among
  // them) on up to `threads` slots. Returns false when it stopped at a
  // failed repetition.
  bool run(const std::vector<const QueuedTest*>& repeated, std::size_t threads);

  bool any_running() const;

  // At an early end, for a result that arrived: true when it is a
  // repetition's, which is then no longer running; it is counted with its
  // test when the run's end is reported.
  bool repetition_arrived(TestId id);

  // The slots, for taking in the output of the repetitions still running
  // at an early end.
  std::vector<Repetition>& slots() { return slots_; }

  // The run's report_unfinished() in a stress run: the repetitions that
  // arrived count as they are, a repetition still running fails with
  // `message`, and every test that ran a repetition gets its final result,
  // in start order (its repetitions still running in the order of their
  // numbers). A test's result that arrived (an ignored test's) is reported
  // as it is. Returns the first writer error.
  std::exception_ptr report_unfinished(const std::string& message);

 private:
  // What the scheduler keeps of each test.
  struct StressState {
    std::size_t started = 0;  // repetitions started
    std::size_t running = 0;  // repetitions started and not yet ended
    StressRecord record;
    bool finished = false;    // its final result reported
    bool noted_long = false;  // a running-long notice given
  };

  TestId slot_id(std::size_t slot) const { return run_.tests.size() + slot; }
  bool is_repetition(TestId id) const { return id >= run_.tests.size(); }
  Repetition& repetition_of(TestId id) { return slots_[id - run_.tests.size()]; }

  std::size_t free_slot();
  bool repetitions_left(TestId id);
  const Repetition* first_to_run_long() const;
  const QueuedTest* next_repetition(const std::vector<const QueuedTest*>& tests);
  void start_repetition(const QueuedTest& test, std::size_t slot);
  bool take_repetition(const Repetition& slot, TestResult result);
  void finish_stress_test(TestId id);
  void report_stress_progress();

  RunState& run_;
  const RetryPolicy& retry_;
  Clock::time_point stress_began_;
  std::optional<Clock::time_point> stress_deadline_;
  std::optional<std::size_t> last_round_;  // after the deadline: repetitions to start
  std::size_t stress_total_ = 0;           // repetitions to run; 0 for a duration
  std::vector<StressState> stress_;        // by test id, in a stress run
  std::vector<Repetition> slots_;  // the repetitions of a stress run, up to the thread count
};

}  // namespace runner
