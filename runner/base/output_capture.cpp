#include "runner/base/output_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>

namespace runner {
namespace {

thread_local std::shared_ptr<CaptureBuffer> t_target;

void write_fd_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;  // interrupted before anything was written
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The stream buffer behind std::cout and std::cerr once the hooks are in.
// It keeps no put area: every piece goes straight to the calling thread's
// capture buffer or to the file descriptor, so the one object shared by all
// threads holds no mutable state and needs no lock of its own.
class DispatchBuf final : public std::streambuf {
 public:
  explicit DispatchBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    write_captured_or_fd(fd_, std::string_view(&c, 1));
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) write_captured_or_fd(fd_, std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }
  int sync() override { return 0; }

 private:
  const int fd_;
};

}  // namespace

std::recursive_mutex& console_lock() {
  // Never destroyed, like the stream buffers that take it (see below).
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static auto* const lock = ::new (static_cast<void*>(storage)) std::recursive_mutex;
  return *lock;
}

std::shared_ptr<CaptureBuffer> capture_target() { return t_target; }

void set_capture_target(std::shared_ptr<CaptureBuffer> target) { t_target = std::move(target); }

void write_console(int fd, std::string_view text) {
  std::lock_guard lock(console_lock());
  write_fd_all(fd, text);
}

void write_captured_or_fd(int fd, std::string_view text) {
  if (t_target) {
    t_target->append(text);
  } else {
    write_console(fd, text);
  }
}

void install_stream_dispatch() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The buffers are never destroyed: the standard streams are flushed by
    // the library's own exit handler, after every static object of ours is
    // gone, and may be used from other static destructors before that.
    alignas(DispatchBuf) static unsigned char out_storage[sizeof(DispatchBuf)];
    alignas(DispatchBuf) static unsigned char err_storage[sizeof(DispatchBuf)];
    auto* out_buf = ::new (static_cast<void*>(out_storage)) DispatchBuf(STDOUT_FILENO);
    auto* err_buf = ::new (static_cast<void*>(err_storage)) DispatchBuf(STDERR_FILENO);
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(stdout);
    std::cout.rdbuf(out_buf);
    std::cerr.rdbuf(err_buf);
    std::clog.rdbuf(err_buf);
  });
}

std::thread spawn_thread(std::function<void()> body) {
  return std::thread([target = t_target, body = std::move(body)]() mutable {
    t_target = std::move(target);
    body();
  });
}

}  // namespace runner
