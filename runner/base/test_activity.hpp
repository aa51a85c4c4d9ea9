#pragma once
// What a test is waiting for at this moment (a tool run, since when), so
// that a run stopped under it can name it: "stopped by SIGTERM while
// running; kiv setup testid had run for 1.2 s". The worker installs the
// test's record on the test's thread; fixtures note what they wait for; the
// coordinator reads it from its own thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/test_outcome.hpp"

namespace runner {

// What the fixtures keep of a test for its record while it runs (its tool
// runs, its home), told how the test ended, so that a failed test's record
// can be written whatever failed it.
class TestEndListener {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~TestEndListener() = default;
  // On the test's thread, its output still captured, once its verdict is
  // known: `failure` says why it failed (nothing: it passed).
  virtual void test_ended(const std::optional<std::string>& failure) = 0;
  // On the coordinating thread, when the stop signal `signal_name` came at
  // `at` while the test ran, before its tools and home are stopped and
  // removed. Returns what to add to the test's output.
  virtual std::string stopped_by_signal(std::string_view signal_name, Clock::time_point at) = 0;
};

class TestActivity {
 public:
  using Clock = std::chrono::steady_clock;

  TestActivity() = default;
  //! The record of repetition `stress_repetition` (from 1) of a stress run.
  explicit TestActivity(std::size_t stress_repetition) : stress_repetition_(stress_repetition) {}

  //! Which repetition of a stress run the test is; 0 outside a stress run.
  std::size_t stress_repetition() const { return stress_repetition_; }
  //! When the test started: when its record was made.
  Clock::time_point test_started() const { return test_started_; }
  void begin(std::string label, Clock::time_point since);
  void end();
  //! "<label> had run for <t> s" at `now`, while something is noted.
  std::optional<std::string> describe(Clock::time_point now) const;
  //! Who is told how the test ended (one at a time; null: nobody).
  void set_end_listener(std::shared_ptr<TestEndListener> listener);
  std::shared_ptr<TestEndListener> end_listener() const;
  //! A process the test's tool runs left running after the test (the
  //! fixtures note it, the worker puts it on the test's result).
  void note_leaked(LeakedProcess process);
  std::vector<LeakedProcess> leaked() const;

 private:
  const Clock::time_point test_started_ = Clock::now();
  const std::size_t stress_repetition_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> label_;
  Clock::time_point since_;
  std::shared_ptr<TestEndListener> end_listener_;
  std::vector<LeakedProcess> leaked_;
};

// Makes `activity` the calling thread's for the life of the scope (null:
// none), as the worker does for the test it runs.
class ActivityScope {
 public:
  explicit ActivityScope(std::shared_ptr<TestActivity> activity);
  ~ActivityScope();
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

 private:
  std::shared_ptr<TestActivity> previous_;
};

// The calling thread's test activity, if the worker installed one.
std::shared_ptr<TestActivity> current_test_activity();

// Which repetition of a stress run the calling thread's test is (from 1);
// 0 outside a stress run or a test.
std::size_t current_stress_repetition();

// Notes on the calling thread's activity, if it has one, that the test
// waits for `label`, which began at `since`; the note ends with the object.
class ActivityNote {
 public:
  ActivityNote(std::string label, TestActivity::Clock::time_point since);
  ~ActivityNote();
  ActivityNote(const ActivityNote&) = delete;
  ActivityNote& operator=(const ActivityNote&) = delete;

 private:
  std::shared_ptr<TestActivity> activity_;
};

}  // namespace runner
