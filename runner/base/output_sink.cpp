#include "runner/base/output_sink.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "runner/base/output_capture.hpp"
#include "runner/base/stop_notice.hpp"

namespace runner {

std::string describe_errno(int err) {
  // strerror may share one buffer between threads; the GNU strerror_r returns
  // either a static string or the buffer it filled.
  char buffer[256];
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal interrupted the write; nothing was written
      throw IoError(describe_errno(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits until `fd` takes output. Before a stop it waits as long as it takes
// (or until the stop comes); after one, only until the stop's grace is over,
// then it gives up with an IoError, so that a reader that does not read
// cannot hold a stopped run.
void await_writable(int fd) {
  StopNotice& notice = stop_notice();
  for (;;) {
    const std::optional<StopNotice::Clock::time_point> stopped = notice.posted_at();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {notice.fd(), POLLIN, 0}};
    nfds_t count = notice.fd() >= 0 ? 2 : 1;
    int timeout_ms = -1;
    if (stopped) {
      count = 1;
      const auto left = *stopped + StopNotice::kConsoleGrace - StopNotice::Clock::now();
      timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0));
    }
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw IoError(describe_errno(errno));
    }
    // Not writable for long: the write below reports it.
    if (fds[0].revents != 0) return;
    if (stopped && ready == 0) {
      throw IoError("the output was not read for " +
                    std::to_string(StopNotice::kConsoleGrace.count()) + " ms after a stop signal");
    }
  }
}

// As write_all, in pieces that a pipe with room takes without blocking (at
// most PIPE_BUF bytes once poll says it is writable), each after waiting as
// await_writable does.
void write_all_until_stop(int fd, std::string_view text) {
  while (!text.empty()) {
    await_writable(fd);
    const std::size_t piece = std::min<std::size_t>(text.size(), PIPE_BUF);
    const ssize_t n = ::write(fd, text.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(describe_errno(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes as much of `text` as `fd` takes without waiting, with the
// RWF_NOWAIT flag of this one call, so that the descriptor's own flags (which
// other processes share) stay as they are. How many bytes it took; nothing
// when it would have to wait for the reader, or when the descriptor does not
// take the flag (then `unsupported` is set).
std::optional<std::size_t> write_without_waiting(int fd, std::string_view text, bool& unsupported) {
  for (;;) {
    iovec piece{const_cast<char*>(text.data()), text.size()};
    const ssize_t n = ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return std::nullopt;
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
      unsupported = true;
      return std::nullopt;
    }
    throw IoError(describe_errno(errno));
  }
}

}  // namespace

FdSink::Waits FdSink::waits_for_reader() const {
  // A regular file, a block device and the kernel's memory devices
  // (/dev/null, /dev/zero, /dev/full: character devices of major 1) take
  // every write without a reader; poll() always calls them writable.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Waits::kPoll;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return Waits::kNever;
  if (S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1) return Waits::kNever;
  // A pipe or a socket says when it would wait; a terminal is polled.
  return S_ISCHR(st.st_mode) ? Waits::kPoll : Waits::kAsk;
}

void FdSink::write(std::string_view text) {
  // The console lock keeps report text out of the way while the
  // unrecoverable-failure hook prints a test's output and notice.
  std::lock_guard lock(console_lock());
  if (!waits_) waits_ = waits_for_reader();
  // While no stop has come (one atomic load), a write that cannot wait, or
  // that the descriptor takes at once, needs no poll() before it.
  while (!text.empty() && !stop_notice().posted_at()) {
    if (*waits_ == Waits::kNever) {
      write_all(fd_, text);
      return;
    }
    if (*waits_ == Waits::kPoll) break;
    bool unsupported = false;
    const std::optional<std::size_t> taken = write_without_waiting(fd_, text, unsupported);
    if (unsupported) waits_ = Waits::kPoll;
    if (!taken) break;
    text.remove_prefix(*taken);
  }
  write_all_until_stop(fd_, text);
}

bool FdSink::is_terminal() const { return ::isatty(fd_) == 1; }

FileSink::FileSink(const std::string& path) {
  // Only a regular file is emptied; a device or FIFO is written as it is.
  struct stat st {};
  const bool regular_or_new = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  fd_ = ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (regular_or_new ? O_TRUNC : 0), 0666);
  if (fd_ < 0) throw IoError(describe_errno(errno));
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSink::write(std::string_view text) { write_all(fd_, text); }

void StringSink::write(std::string_view text) {
  if (fail_after_ && text_.size() + text.size() > *fail_after_) {
    throw IoError("No space left on device (os error 28)");
  }
  text_.append(text);
}

void StringSink::flush() {
  if (fail_after_ && text_.size() >= *fail_after_) {
    throw IoError("No space left on device (os error 28)");
  }
}

}  // namespace runner
