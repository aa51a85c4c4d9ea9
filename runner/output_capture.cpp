/*
 * Routes text either into the current thread's capture buffer or straight to a file descriptor.
 * spawn_thread copies the spawning thread's buffer into the new thread, so a helper thread's
 * output lands in the same test's capture.
 */
#include "runner/output_capture.hpp"

#include <unistd.h>

#include <cerrno>

namespace runner {
namespace {

thread_local std::shared_ptr<CaptureBuffer> t_target;

void write_fd_all(int fd, std::string_view text) {
  // write may accept only part of the text, so the loop resumes after the bytes written and
  // retries on EINTR.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a broken standard stream
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::shared_ptr<CaptureBuffer> capture_target() { return t_target; }

void set_capture_target(std::shared_ptr<CaptureBuffer> target) { t_target = std::move(target); }

void write_captured_or_fd(int fd, std::string_view text) {
  if (t_target) {
    t_target->append(text);
  } else {
    write_fd_all(fd, text);
  }
}

void install_capture_hooks() {}

std::thread spawn_thread(std::function<void()> body) {
  return std::thread([target = t_target, body = std::move(body)] {
    t_target = target;
    body();
  });
}

}  // namespace runner
