#include "runner/base/output_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "runner/base/output_capture.hpp"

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

}  // namespace

void FdSink::write(std::string_view text) {
  // The console lock keeps report text out of the way while the
  // unrecoverable-failure hook prints a test's output and notice.
  std::lock_guard lock(console_lock());
  write_all(fd_, text);
}

bool FdSink::is_terminal() const { return ::isatty(fd_) == 1; }

FileSink::FileSink(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
