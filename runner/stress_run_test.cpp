// The coordinator's stress runs: each repetition from scratch with its
// number, several of one test side by side, failed repetitions reported and
// counted, the first ones kept, the stop at a failure, a run for a
// duration, and a stop signal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <iostream>
#include <mutex>
#include <numeric>
#include <vector>

#include "runner/base/capture_hooks.hpp"
#include "runner/base/cleanup_registry.hpp"
#include "runner/base/test_activity.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/report/fan_out_writer.hpp"
#include "runner/run_coordinator.hpp"
#include "runner/test_support/recording_writer.hpp"
#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

using testing_util::EventList;
using testing_util::make_entry;
using testing_util::RecordingWriter;
using testing_util::WriterRef;

// Repetitions that wait for each other, in groups of `group` in the order
// they arrive, so that a body only gets past arrive() when its group runs
// side by side. The wait is bounded (generously: the machine may be
// loaded); once a group missed it, every later arrival gives up at once.
class Meeting {
 public:
  explicit Meeting(std::size_t group) : group_(group) {}

  // Arrives with repetition `repetition`; true when its group met.
  bool arrive(std::size_t repetition) {
    std::unique_lock<std::mutex> lock(mutex_);
    numbers_.push_back(repetition);
    const std::size_t needed = (numbers_.size() - 1) / group_ * group_ + group_;
    met_.notify_all();
    if (gave_up_) return false;
    const bool met =
        met_.wait_for(lock, std::chrono::seconds(60), [&] { return numbers_.size() >= needed; });
    if (!met) gave_up_ = true;
    return met;
  }

  // The repetition numbers that arrived, sorted.
  std::vector<std::size_t> numbers() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::size_t> sorted = numbers_;
    std::ranges::sort(sorted);
    return sorted;
  }

 private:
  const std::size_t group_;
  std::mutex mutex_;
  std::condition_variable met_;
  std::vector<std::size_t> numbers_;
  bool gave_up_ = false;
};

// 1 to n.
std::vector<std::size_t> one_to(std::size_t n) {
  std::vector<std::size_t> numbers(n);
  std::iota(numbers.begin(), numbers.end(), std::size_t{1});
  return numbers;
}

class StressRun : public ::testing::Test {
 protected:
  void SetUp() override { install_capture_hooks(); }

  bool run(const RunOptions& options, const TestTable& table) {
    report::FanOutWriter writers;
    writers.add(std::make_unique<WriterRef>(writer_));
    auto channel = std::exchange(channel_, std::make_shared<ResultChannel>());
    return run_tests(options, table, writers, {std::chrono::seconds(60), channel}).success;
  }

  static RunOptions stress(std::size_t threads, std::size_t repetitions) {
    RunOptions options;
    options.test_threads = threads;
    options.run.thread_count = threads;
    options.run.stress.repetitions = repetitions;
    return options;
  }

  const TestResult* result_of(const std::string& name) const {
    for (const TestResult& result : writer_.results_) {
      if (result.desc.name == name) return &result;
    }
    return nullptr;
  }

  std::vector<std::string> events_matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : *events_) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }

  void clear() {
    events_->clear();
    writer_.results_.clear();
  }

  std::shared_ptr<EventList> events_ = std::make_shared<EventList>();
  RecordingWriter writer_{events_};
  std::shared_ptr<ResultChannel> channel_ = std::make_shared<ResultChannel>();
};

// A test that fails its 3rd and 5th repetitions beside one that always
// passes and one that is ignored: each repetition knows its number, the
// failed ones are reported as they end, and each test ends once with its
// counts. The ignored test is reported once.
TEST_F(StressRun, RepetitionsRunFromScratchAndEachTestEndsWithItsCounts) {
  for (const std::size_t thread_count : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(thread_count);
    clear();
    auto calls = std::make_shared<std::array<std::atomic<int>, 2>>();
    TestEntry ignored = make_entry("c_ignored", [] { FAIL() << "an ignored test ran"; });
    ignored.desc.ignore = true;
    const TestTable table = {make_entry("a_racy",
                                        [calls] {
                                          ++(*calls)[0];
                                          const std::size_t repetition =
                                              current_stress_repetition();
                                          std::cout << "a repetition " << repetition;
                                          if (repetition == 3 || repetition == 5)
                                            fail("lost the race");
                                        }),
                             make_entry("b_calm", [calls] { ++(*calls)[1]; }), ignored};
    EXPECT_FALSE(run(stress(thread_count, 6), table));

    EXPECT_EQ((*calls)[0], 6);
    EXPECT_EQ((*calls)[1], 6);
    EXPECT_EQ(events_matching("started "),
              (std::vector<std::string>{"started c_ignored", "started a_racy", "started b_calm"}));
    // Side by side, repetition 5 may end before 3.
    std::vector<std::string> failed = events_matching("repetition_failed ");
    std::ranges::sort(failed);
    EXPECT_EQ(failed, (std::vector<std::string>{"repetition_failed a_racy 3",
                                                "repetition_failed a_racy 5"}));
    // Side by side, either test may end its 6th first.
    std::vector<std::string> finished = events_matching("finished ");
    std::ranges::sort(finished);
    EXPECT_EQ(finished,
              (std::vector<std::string>{"finished a_racy failed", "finished b_calm passed",
                                        "finished c_ignored ignored"}));

    const TestResult* racy = result_of("a_racy");
    ASSERT_NE(racy, nullptr);
    ASSERT_TRUE(racy->stress);
    EXPECT_EQ(racy->stress->repetitions, 6u);
    EXPECT_EQ(racy->stress->failed, 2u);
    EXPECT_EQ(racy->output, "");
    ASSERT_EQ(racy->stress->first_failed.size(), 2u);
    EXPECT_EQ(racy->stress->first_failed[0].repetition, 3u);
    EXPECT_TRUE(racy->stress->first_failed[0].failure.output.starts_with("a repetition 3"));
    EXPECT_EQ(racy->stress->first_failed[1].repetition, 5u);
    ASSERT_TRUE(racy->first_notice);
    EXPECT_EQ(racy->first_notice->message, "lost the race");
    const TestResult* calm = result_of("b_calm");
    ASSERT_NE(calm, nullptr);
    ASSERT_TRUE(calm->stress);
    EXPECT_EQ(calm->stress->repetitions, 6u);
    EXPECT_EQ(calm->stress->failed, 0u);
    EXPECT_EQ(calm->outcome.kind, TestOutcome::Kind::kPassed);
    EXPECT_FALSE(result_of("c_ignored")->stress);

    const RunTally& tally = writer_.final_tally_;
    ASSERT_TRUE(tally.stress);
    EXPECT_EQ(tally.stress->repetitions, 12u);
    EXPECT_EQ(tally.stress->failed, 2u);
    EXPECT_EQ(tally.stress->tests, 2u);
    EXPECT_EQ(tally.failed, 1u);
    EXPECT_EQ(tally.passed, 1u);
    EXPECT_EQ(tally.ignored, 1u);
    ASSERT_EQ(tally.failed_list.size(), 1u);
    EXPECT_EQ(tally.failed_list[0].repetitions, (std::vector<std::size_t>{3, 5}));
    EXPECT_EQ(tally.failed_list[0].repetitions_run, 6u);
  }
}

// With threads to spare, repetitions of one test run side by side, as many
// as there are threads: each body waits for the others of its group. Each
// has a number of its own, 1 to N; the test starts and ends once.
TEST_F(StressRun, RepetitionsOfOneTestRunSideBySideUpToTheThreads) {
  for (const std::size_t thread_count : {std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(thread_count);
    clear();
    const std::size_t repetitions = 2 * thread_count;
    auto meeting = std::make_shared<Meeting>(thread_count);
    const TestTable table = {make_entry("a_meets", [meeting] {
      if (!meeting->arrive(current_stress_repetition())) fail("ran alone");
    })};
    EXPECT_TRUE(run(stress(thread_count, repetitions), table));
    EXPECT_EQ(meeting->numbers(), one_to(repetitions));
    EXPECT_EQ(events_matching("started "), (std::vector<std::string>{"started a_meets"}));
    EXPECT_EQ(events_matching("finished "), (std::vector<std::string>{"finished a_meets passed"}));
    EXPECT_TRUE(events_matching("repetition_failed ").empty());
    const TestResult* meets = result_of("a_meets");
    ASSERT_TRUE(meets != nullptr && meets->stress);
    EXPECT_EQ(meets->stress->repetitions, repetitions);
    EXPECT_EQ(writer_.final_tally_.stress->repetitions, repetitions);
  }
}

// Two tests on two threads still go round after round, and a run for a
// duration finishes its last round on more than one thread too: every test
// ends with as many repetitions as the one furthest ahead.
TEST_F(StressRun, ParallelRunsGoRoundAfterRoundAndFinishTheLastRound) {
  const TestTable table = {make_entry("a", [] {}), make_entry("b", [] {}), make_entry("c", [] {})};
  RunOptions options = stress(2, 0);
  options.run.stress.duration = std::chrono::milliseconds(200);
  EXPECT_TRUE(run(options, table));
  const TestResult* a = result_of("a");
  ASSERT_TRUE(a != nullptr && a->stress);
  EXPECT_GE(a->stress->repetitions, 1u);
  for (const char* name : {"b", "c"}) {
    const TestResult* other = result_of(name);
    ASSERT_TRUE(other != nullptr && other->stress) << name;
    EXPECT_EQ(other->stress->repetitions, a->stress->repetitions) << name;
  }
  EXPECT_EQ(writer_.final_tally_.stress->repetitions, 3 * a->stress->repetitions);
}

// Failed repetitions that end out of order are reported as they end, and
// kept in the order of their numbers: the test's result is its first
// failed repetition's. Here repetition 2 fails at once and 1 waits for 3,
// which starts only once 2's end has been taken in.
TEST_F(StressRun, FailuresSideBySideAreKeptInTheOrderOfTheirNumbers) {
  auto third_started = std::make_shared<std::promise<void>>();
  std::shared_future<void> third = third_started->get_future().share();
  const TestTable table = {make_entry("a_two_fail", [third_started, third] {
    switch (current_stress_repetition()) {
      case 1:
        if (third.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
          fail("repetition 3 never ran beside repetition 1");
        }
        std::cout << "first";
        fail("first failed");
      case 2:
        std::cout << "second";
        fail("second failed");
      default:
        third_started->set_value();
    }
  })};
  EXPECT_FALSE(run(stress(2, 3), table));
  EXPECT_EQ(events_matching("repetition_failed "),
            (std::vector<std::string>{"repetition_failed a_two_fail 2",
                                      "repetition_failed a_two_fail 1"}));
  const TestResult* two = result_of("a_two_fail");
  ASSERT_TRUE(two != nullptr && two->stress);
  EXPECT_EQ(two->stress->repetitions, 3u);
  ASSERT_EQ(two->stress->first_failed.size(), 2u);
  EXPECT_EQ(two->stress->first_failed[0].repetition, 1u);
  EXPECT_TRUE(two->stress->first_failed[0].failure.output.starts_with("first"));
  EXPECT_EQ(two->stress->first_failed[1].repetition, 2u);
  ASSERT_TRUE(two->first_notice);
  EXPECT_EQ(two->first_notice->message, "first failed");
  EXPECT_EQ(writer_.final_tally_.failed_list[0].repetitions, (std::vector<std::size_t>{1, 2}));
}

// Every failed repetition is reported and counted; only the first ten keep
// their records.
TEST_F(StressRun, OnlyTheFirstFailedRepetitionsKeepTheirRecords) {
  const TestTable table = {make_entry("always", [] { fail("no"); })};
  EXPECT_FALSE(run(stress(1, 25), table));
  EXPECT_EQ(events_matching("repetition_failed ").size(), 25u);
  const TestResult* always = result_of("always");
  ASSERT_NE(always, nullptr);
  EXPECT_EQ(always->stress->failed, 25u);
  ASSERT_EQ(always->stress->first_failed.size(), kStressFailuresKept);
  EXPECT_EQ(always->stress->first_failed.back().repetition, kStressFailuresKept);
  EXPECT_EQ(writer_.final_tally_.failed_list[0].failed_left_out, 25u - kStressFailuresKept);
}

// Stopping at a failure ends the run there, reporting what ran; fail-fast
// does the same.
TEST_F(StressRun, StopAtAFailureReportsWhatRan) {
  for (const bool by_fail_fast : {false, true}) {
    SCOPED_TRACE(by_fail_fast ? "fail-fast" : "KIVTEST_STRESS_STOP");
    clear();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const TestTable table = {make_entry("a_fails_4th",
                                        [calls] {
                                          ++*calls;
                                          if (current_stress_repetition() == 4) fail("fourth");
                                        }),
                             make_entry("b_calm", [] {})};
    RunOptions options = stress(1, 20);
    options.run.stress.stop_at_failure = !by_fail_fast;
    options.fail_fast = by_fail_fast;
    EXPECT_FALSE(run(options, table));
    EXPECT_EQ(*calls, 4);
    EXPECT_EQ(events_matching("finished "),
              (std::vector<std::string>{"finished a_fails_4th failed", "finished b_calm passed"}));
    EXPECT_EQ(result_of("a_fails_4th")->stress->repetitions, 4u);
    EXPECT_EQ(result_of("b_calm")->stress->repetitions, 3u) << "the round under way";
    EXPECT_EQ(writer_.final_tally_.stress->repetitions, 7u);
  }
}

// Stopping at a failure with repetitions of the same test still running:
// what ended is reported, the others are left to the cleanups (which end
// them here) and not counted, and nothing more starts.
TEST_F(StressRun, StopAtAFailureSideBySideCountsOnlyWhatEnded) {
  reset_cleanups_for_testing();
  auto meeting = std::make_shared<Meeting>(2);
  const TestTable table = {make_entry("a_second_fails", [meeting] {
    const std::size_t repetition = current_stress_repetition();
    if (!meeting->arrive(repetition)) fail("ran alone");
    if (repetition == 2) fail("second");
    // Held until the run's cleanups, as a test whose tool is killed.
    const auto released = std::make_shared<std::promise<void>>();
    std::future<void> cleaned = released->get_future();
    const CleanupRegistration registration =
        register_cleanup([released] { released->set_value(); });
    cleaned.wait();
  })};
  RunOptions options = stress(2, 50);
  options.run.stress.stop_at_failure = true;
  EXPECT_FALSE(run(options, table));
  EXPECT_EQ(meeting->numbers(), one_to(2));
  EXPECT_EQ(events_matching("repetition_failed "),
            (std::vector<std::string>{"repetition_failed a_second_fails 2"}));
  EXPECT_EQ(events_matching("finished "),
            (std::vector<std::string>{"finished a_second_fails failed"}));
  EXPECT_EQ(result_of("a_second_fails")->stress->repetitions, 1u);
  EXPECT_EQ(writer_.final_tally_.stress->repetitions, 1u);
}

// A serial run for a duration repeats the set round after round until the
// time has passed, and finishes the round under way.
TEST_F(StressRun, ARunForADurationFinishesItsLastRound) {
  const TestTable table = {make_entry("a", [] {}), make_entry("b", [] {})};
  RunOptions options = stress(1, 0);
  options.run.stress.duration = std::chrono::milliseconds(200);
  EXPECT_TRUE(run(options, table));
  const TestResult* a = result_of("a");
  const TestResult* b = result_of("b");
  ASSERT_TRUE(a && b && a->stress && b->stress);
  EXPECT_GE(a->stress->repetitions, 1u);
  EXPECT_EQ(a->stress->repetitions, b->stress->repetitions);
  EXPECT_GE(writer_.final_tally_.elapsed, std::chrono::milliseconds(200));
}

// A stop during a repetition fails that repetition with the stop's message
// and ends each test with the repetitions that ran.
TEST_F(StressRun, AStopEndsEveryTestWithTheRepetitionsThatRan) {
  reset_cleanups_for_testing();
  const std::shared_ptr<ResultChannel> channel = channel_;
  const TestTable table = {make_entry("a_stopped", [channel] {
    if (current_stress_repetition() == 3) {
      channel->post_stop(SIGTERM);
      // Held until the stop's cleanups run, as a test whose tool is killed.
      const auto released = std::make_shared<std::promise<void>>();
      std::future<void> cleaned = released->get_future();
      const CleanupRegistration registration =
          register_cleanup([released] { released->set_value(); });
      cleaned.wait();
    }
  })};
  run(stress(1, 100), table);
  const TestResult* stopped = result_of("a_stopped");
  ASSERT_NE(stopped, nullptr);
  ASSERT_TRUE(stopped->stress);
  EXPECT_EQ(stopped->stress->repetitions, 3u);
  EXPECT_EQ(stopped->stress->failed, 1u);
  ASSERT_EQ(stopped->stress->first_failed.size(), 1u);
  EXPECT_EQ(stopped->stress->first_failed[0].repetition, 3u);
  EXPECT_EQ(stopped->stress->first_failed[0].failure.outcome.message,
            "stopped by SIGTERM while running");
  EXPECT_EQ(writer_.final_tally_.stress->repetitions, 3u);
}

// A stop while repetitions of one test run side by side fails each of them
// with the stop's message, in the order of their numbers, and the test ends
// with every repetition that ran.
TEST_F(StressRun, AStopFailsEveryRepetitionRunningSideBySide) {
  reset_cleanups_for_testing();
  const std::shared_ptr<ResultChannel> channel = channel_;
  auto meeting = std::make_shared<Meeting>(2);
  const TestTable table = {make_entry("a_stopped", [channel, meeting] {
    const std::size_t repetition = current_stress_repetition();
    std::cout << "repetition " << repetition;
    if (!meeting->arrive(repetition)) fail("ran alone");
    if (repetition == 2) channel->post_stop(SIGTERM);
    // Held until the stop's cleanups run, as a test whose tool is killed.
    const auto released = std::make_shared<std::promise<void>>();
    std::future<void> cleaned = released->get_future();
    const CleanupRegistration registration =
        register_cleanup([released] { released->set_value(); });
    cleaned.wait();
  })};
  run(stress(2, 100), table);
  EXPECT_EQ(
      events_matching("repetition_failed "),
      (std::vector<std::string>{"repetition_failed a_stopped 1", "repetition_failed a_stopped 2"}));
  const TestResult* stopped = result_of("a_stopped");
  ASSERT_TRUE(stopped != nullptr && stopped->stress);
  EXPECT_EQ(stopped->stress->repetitions, 2u);
  EXPECT_EQ(stopped->stress->failed, 2u);
  ASSERT_EQ(stopped->stress->first_failed.size(), 2u);
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    const FailedRepetition& failed = stopped->stress->first_failed[k - 1];
    EXPECT_EQ(failed.repetition, k);
    EXPECT_EQ(failed.failure.outcome.message, "stopped by SIGTERM while running");
    EXPECT_EQ(failed.failure.output, "repetition " + std::to_string(k));
  }
  EXPECT_EQ(writer_.final_tally_.stress->repetitions, 2u);
}

}  // namespace
}  // namespace runner
