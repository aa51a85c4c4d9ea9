#include "kiv/wake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

Status send_wake(int perch_dir_fd, WakeKind kind) {
  // O_NONBLOCK: opening a FIFO for writing without a reader fails with ENXIO
  // at once instead of blocking until a poll starts.
  UniqueFd fifo(retry_eintr([&] {
    return ::openat(perch_dir_fd, kWakeFifoName, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (!fifo.valid()) {
    if (errno == ENXIO || errno == ENOENT || errno == ELOOP) return Status::ok();
    return Status::fail(system_error("cannot open the wake channel"));
  }
  struct stat st {};
  if (::fstat(fifo.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return Status::ok();
  const char byte = static_cast<char>(kind);
  const ssize_t n = retry_eintr([&] { return ::write(fifo.get(), &byte, 1); });
  // EAGAIN: the FIFO is full of unread wakes, so the waiter is woken already.
  // EPIPE: the waiter closed it between our open and write; it will not wait again.
  if (n < 0 && errno != EAGAIN && errno != EPIPE) {
    return Status::fail(system_error("cannot write to the wake channel"));
  }
  return Status::ok();
}

Result<WakeListener> WakeListener::open(int perch_dir_fd) {
  using R = Result<WakeListener>;
  UniqueFd dir(::fcntl(perch_dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!dir.valid()) return R::failure(system_error("cannot duplicate the perch directory"));
  if (::mkfifoat(dir.get(), kWakeFifoName, 0600) != 0) {
    if (errno != EEXIST) return R::failure(system_error("cannot create the wake channel"));
    // Left behind by a poll that was killed; anything else of that name is replaced.
    struct stat st {};
    if (::fstatat(dir.get(), kWakeFifoName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISFIFO(st.st_mode)) {
      if (::unlinkat(dir.get(), kWakeFifoName, 0) != 0 && errno != ENOENT) {
        return R::failure(system_error("cannot replace the wake channel"));
      }
      if (::mkfifoat(dir.get(), kWakeFifoName, 0600) != 0) {
        return R::failure(system_error("cannot create the wake channel"));
      }
    }
  }
  // Read and write: the FIFO then always has a writer, so poll(2) never reports
  // a hang-up when a sender closes its end.
  UniqueFd fifo(retry_eintr([&] {
    return ::openat(dir.get(), kWakeFifoName, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (!fifo.valid()) return R::failure(system_error("cannot open the wake channel"));
  return R::success(WakeListener(std::move(dir), std::move(fifo)));
}

WakeListener::~WakeListener() {
  if (dir_.valid() && fifo_.valid()) ::unlinkat(dir_.get(), kWakeFifoName, 0);
}

WakeListener::Received WakeListener::take_wakes() {
  Received received = Received::kNothing;
  char buffer[256];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fifo_.get(), buffer, sizeof buffer); });
    if (n <= 0) break;  // EAGAIN: every wake byte has been read
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == static_cast<char>(WakeKind::kStop)) {
        received = Received::kStop;
      } else if (received == Received::kNothing) {
        received = Received::kMessage;
      }
    }
  }
  return received;
}

}  // namespace kiv
