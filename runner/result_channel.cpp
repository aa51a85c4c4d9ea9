#include "runner/result_channel.hpp"

namespace runner {

void ResultChannel::send(TestResult result) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(result));
  }
  ready_.notify_one();
}

TestResult ResultChannel::take_front() {
  TestResult result = std::move(queue_.front());
  queue_.pop_front();
  return result;
}

TestResult ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  return take_front();
}

std::optional<TestResult> ResultChannel::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return std::nullopt;
  return take_front();
}

}  // namespace runner
