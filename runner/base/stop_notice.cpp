/*
 * Records the first stop as a steady-clock tick count in an atomic and, when an eventfd exists,
 * makes that fd readable so a waiter can poll it beside its own descriptor; posted_at() turns the
 * ticks back into a time point.
 */
#include "runner/base/stop_notice.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace runner {

// A failed eventfd leaves -1, and post() still records the time.
StopNotice::StopNotice() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopNotice::~StopNotice() {
  if (fd_ >= 0) ::close(fd_);
}

void StopNotice::post() {
  // The clock never reads 0 in practice; 1 keeps "posted" distinct if it did.
  const Clock::rep now = std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1);
  Clock::rep expected = 0;
  // Only the call that swaps 0 out writes the fd, so repeated posts change neither the time nor
  // the counter.
  if (!posted_at_.compare_exchange_strong(expected, now)) return;
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::optional<StopNotice::Clock::time_point> StopNotice::posted_at() const {
  const Clock::rep at = posted_at_.load();
  if (at == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(at));
}

void StopNotice::reset_for_testing() {
  posted_at_ = 0;
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

StopNotice& stop_notice() {
  static StopNotice* const instance = [] {
    alignas(StopNotice) static unsigned char storage[sizeof(StopNotice)];
    return ::new (storage) StopNotice();
  }();
  return *instance;
}

}  // namespace runner
