#pragma once
// The unbounded channel on which workers send their test results to the
// coordinating thread: many senders, one receiver. Receiving blocks on a
// condition variable until a result is there or a deadline passes.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "runner/base/test_outcome.hpp"

namespace runner {

class ResultChannel {
 public:
  using Clock = std::chrono::steady_clock;

  //! Never blocks; may be called from any thread.
  void send(TestResult result);
  //! Waits until a result is there and takes the oldest one.
  TestResult receive();
  //! Takes the oldest result, waiting at most until `deadline` (not at all
  //! when it has passed); nothing when none arrived in time.
  std::optional<TestResult> receive_until(Clock::time_point deadline);

 private:
  TestResult take_front();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TestResult> queue_;
};

}  // namespace runner
