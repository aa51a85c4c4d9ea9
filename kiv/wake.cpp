#include "kiv/wake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

// Errors of mkfifo on file systems that have no FIFOs.
bool fifos_unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == EINVAL; }

// Makes the FIFO, replacing anything else of that name (a FIFO or a wake file
// left behind by a poll that was killed is reused or replaced). 0 or an errno.
int make_fifo(int dir_fd) {
  if (::mkfifoat(dir_fd, kWakeFifoName, 0600) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat st {};
  if (::fstatat(dir_fd, kWakeFifoName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(st.st_mode)) {
    return 0;
  }
  if (::unlinkat(dir_fd, kWakeFifoName, 0) != 0 && errno != ENOENT) return errno;
  return ::mkfifoat(dir_fd, kWakeFifoName, 0600) == 0 ? 0 : errno;
}

}  // namespace

Status send_wake(int perch_dir_fd, WakeKind kind) {
  // O_NONBLOCK: opening a FIFO for writing without a reader fails with ENXIO
  // at once instead of blocking until a poll starts. O_APPEND: wake bytes in
  // a plain wake file never overwrite one another.
  UniqueFd channel(retry_eintr([&] {
    return ::openat(perch_dir_fd, kWakeFifoName,
                    O_WRONLY | O_NONBLOCK | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (!channel.valid()) {
    if (errno == ENXIO || errno == ENOENT || errno == ELOOP) return Status::ok();
    return Status::fail(system_error("cannot open the wake channel"));
  }
  struct stat st {};
  if (::fstat(channel.get(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
    return Status::ok();
  }
  const char byte = static_cast<char>(kind);
  const ssize_t n = retry_eintr([&] { return ::write(channel.get(), &byte, 1); });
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
  const int fifo_error = make_fifo(dir.get());
  if (fifo_error == 0) {
    // Read and write: the FIFO then always has a writer, so poll(2) never
    // reports a hang-up when a sender closes its end.
    UniqueFd fifo(retry_eintr([&] {
      return ::openat(dir.get(), kWakeFifoName, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    }));
    if (!fifo.valid()) return R::failure(system_error("cannot open the wake channel"));
    return R::success(WakeListener(std::move(dir), std::move(fifo), {}));
  }
  errno = fifo_error;
  if (!fifos_unsupported(fifo_error)) {
    return R::failure(system_error("cannot create the wake channel"));
  }
  std::string reason = errno_text(fifo_error);
  if (::unlinkat(dir.get(), kWakeFifoName, 0) != 0 && errno != ENOENT) {
    return R::failure(system_error("cannot replace the wake channel"));
  }
  UniqueFd file(retry_eintr([&] {
    return ::openat(dir.get(), kWakeFifoName, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0600);
  }));
  if (!file.valid()) return R::failure(system_error("cannot create the wake file"));
  return R::success(WakeListener(std::move(dir), std::move(file), std::move(reason)));
}

WakeListener::~WakeListener() {
  if (dir_.valid() && channel_.valid()) ::unlinkat(dir_.get(), kWakeFifoName, 0);
}

WakeListener::Received WakeListener::take_wakes() {
  Received received = Received::kNothing;
  char buffer[256];
  for (;;) {
    // EAGAIN (FIFO) or end of file (wake file): every wake byte has been read.
    const ssize_t n = retry_eintr([&] { return ::read(channel_.get(), buffer, sizeof buffer); });
    if (n <= 0) break;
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
