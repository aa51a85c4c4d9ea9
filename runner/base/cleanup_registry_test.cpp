/*
 * Exercises the cleanup registry through its public calls: actions run once, newest first, with
 * released and throwing ones skipped; a moved registration keeps its action while a destroyed one
 * drops it; after the stop a new action runs at once. Two cross-thread waits are also tested:
 * release() waiting for a running action, and run_all_cleanups() waiting for a held acquisition
 * guard. Every test starts and ends from a reset registry, since the registry is state shared by
 * the whole process.
 */
#include "runner/base/cleanup_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace runner {
namespace {

class CleanupRegistry : public ::testing::Test {
 protected:
  // Resetting on both sides keeps one test's stopped state or leftover actions from reaching the
  // next test.
  void SetUp() override { reset_cleanups_for_testing(); }
  void TearDown() override { reset_cleanups_for_testing(); }
};

TEST_F(CleanupRegistry, RunsLiveActionsOnceNewestFirstAndSkipsReleasedOnes) {
  std::vector<std::string> ran;
  CleanupRegistration first = register_cleanup([&] { ran.emplace_back("first"); });
  CleanupRegistration released = register_cleanup([&] { ran.emplace_back("released"); });
  // The exception must be swallowed so that "first", registered before it and so run after it,
  // still runs.
  CleanupRegistration throwing = register_cleanup([] { throw std::runtime_error("ignored"); });
  CleanupRegistration last = register_cleanup([&] { ran.emplace_back("last"); });
  released.release();

  EXPECT_FALSE(cleanups_have_run());
  run_all_cleanups();
  EXPECT_TRUE(cleanups_have_run());
  // The second call must run nothing, since each action runs once, so the list stays at two
  // entries.
  run_all_cleanups();

  // Newest first: "last", then "throwing" (ignored), "released" (skipped) and finally "first".
  EXPECT_EQ(ran, (std::vector<std::string>{"last", "first"}));
}

TEST_F(CleanupRegistry, AGoneRegistrationNeverRunsAndAMovedOneStillDoes) {
  int ran = 0;
  {
    CleanupRegistration gone = register_cleanup([&] { ++ran; });
  }
  CleanupRegistration target;
  {
    CleanupRegistration source = register_cleanup([&] { ran += 10; });
    // The move hands the registration over, so the source's destructor at the end of the scope
    // removes nothing: only the 10 is counted, and the action of gone never runs.
    target = std::move(source);
  }
  run_all_cleanups();
  EXPECT_EQ(ran, 10);
}

TEST_F(CleanupRegistry, AfterTheStopANewActionRunsAtOnce) {
  run_all_cleanups();
  int ran = 0;
  // The registry has already stopped, so the action runs inside register_cleanup and the
  // registration comes back empty; the next run_all_cleanups therefore has nothing to run.
  CleanupRegistration late = register_cleanup([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  run_all_cleanups();
  EXPECT_EQ(ran, 1);
}

// The owner's release must not return while the action still uses the
// resource on another thread.
TEST_F(CleanupRegistry, ReleaseWaitsForARunningAction) {
  std::atomic<bool> action_started{false};
  std::atomic<bool> action_done{false};
  std::atomic<bool> release_may_start{false};
  CleanupRegistration reg = register_cleanup([&] {
    action_started = true;
    action_started.notify_all();
    // Keeps the action open until the main thread is about to release, so release() is sure to
    // find it running; the sleep widens the window in which a release that did not wait would
    // return first.
    release_may_start.wait(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    action_done = true;
  });
  std::thread stopper([] { run_all_cleanups(); });
  action_started.wait(false);
  release_may_start = true;
  release_may_start.notify_all();
  // Must block until the action has finished, which the check of action_done just after it shows.
  reg.release();
  EXPECT_TRUE(action_done);
  stopper.join();
}

// A resource being made when the run ends is registered before the
// cleanups run; after them, nothing new is made.
TEST_F(CleanupRegistry, CleanupsWaitForAnAcquisitionAndRefuseLaterOnes) {
  std::atomic<int> ran{0};
  std::atomic<bool> holding{false};
  std::atomic<bool> stop_called{false};
  std::optional<CleanupRegistration> made;
  std::thread maker([&] {
    const AcquisitionGuard guard = begin_acquisition();
    ASSERT_TRUE(guard);
    holding = true;
    holding.notify_all();
    // The guard is still held when run_all_cleanups starts, so the stop has to wait until the
    // registration below is made and the guard goes away; that call then runs the new action,
    // making ran exactly 1.
    stop_called.wait(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stop must wait
    made = register_cleanup([&] { ++ran; });
  });
  holding.wait(false);
  std::thread stopper([&] { run_all_cleanups(); });
  stop_called = true;
  stop_called.notify_all();
  stopper.join();
  maker.join();
  EXPECT_EQ(ran, 1) << "the resource made meanwhile was cleaned up";
  // The run has ended, so a new guard is refused and converts to false.
  EXPECT_FALSE(begin_acquisition());
}

}  // namespace
}  // namespace runner
