#pragma once
// The unbounded channel on which workers send their test results to the
// coordinating thread: many senders, one receiver. Receiving blocks on a
// condition variable until a result is there, a deadline passes, or a stop
// is posted (a stop signal arrived).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "runner/base/test_outcome.hpp"

namespace runner {

// Thrown by every receive once a stop has been posted.
struct RunStopped {
  int signal = 0;
};

class ResultChannel {
 public:
  using Clock = std::chrono::steady_clock;

  //! Never blocks; may be called from any thread.
  void send(TestResult result);
  //! Asks the receiver to stop the run because of `signal`; the first stop
  //! counts. May be called from any thread.
  void post_stop(int signal);
  //! Waits until a result is there and takes the oldest one. Throws
  //! RunStopped once a stop was posted, even with results waiting.
  TestResult receive();
  //! Takes the oldest result, waiting at most until `deadline` (not at all
  //! when it has passed); nothing when none arrived in time. Throws
  //! RunStopped as receive() does.
  std::optional<TestResult> receive_until(Clock::time_point deadline);
  //! Takes every result that is there, oldest first, without waiting.
  std::vector<TestResult> drain();
  //! The signal of the stop posted, or 0 when none was; never throws.
  int stop_signal();

 private:
  TestResult take_front();
  bool ready() const { return !queue_.empty() || stop_signal_ != 0; }
  void throw_if_stopped() const;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TestResult> queue_;
  int stop_signal_ = 0;
};

}  // namespace runner
