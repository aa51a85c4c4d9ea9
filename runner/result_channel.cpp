/*
 * One mutex guards a deque of results and a stop signal. Senders push and notify, and the single
 * receiver waits on the condition variable until ready() sees a result or a stop.
 */
#include "runner/result_channel.hpp"

namespace runner {

void ResultChannel::send(TestResult result) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(result));
  }
  // The notify comes after the lock is released, so the woken receiver does not block again on the
  // mutex.
  ready_.notify_one();
}

void ResultChannel::post_stop(int signal) {
  {
    std::lock_guard lock(mutex_);
    // Only the first nonzero signal is kept; later stops are ignored.
    if (stop_signal_ == 0) stop_signal_ = signal;
  }
  ready_.notify_one();
}

int ResultChannel::stop_signal() {
  std::lock_guard lock(mutex_);
  return stop_signal_;
}

// The caller must hold the mutex and the queue must be non-empty.
TestResult ResultChannel::take_front() {
  TestResult result = std::move(queue_.front());
  queue_.pop_front();
  return result;
}

void ResultChannel::throw_if_stopped() const {
  if (stop_signal_ != 0) throw RunStopped{stop_signal_};
}

TestResult ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return ready(); });
  // The stop is checked before the queue, so results still queued are left for drain().
  throw_if_stopped();
  return take_front();
}

std::optional<TestResult> ResultChannel::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // wait_until returns the predicate, so a result already queued is taken even when the deadline
  // has passed.
  const bool woke = ready_.wait_until(lock, deadline, [this] { return ready(); });
  throw_if_stopped();
  if (!woke) return std::nullopt;
  return take_front();
}

std::vector<TestResult> ResultChannel::drain() {
  std::lock_guard lock(mutex_);
  std::vector<TestResult> results;
  while (!queue_.empty()) results.push_back(take_front());
  return results;
}

}  // namespace runner
