#pragma once
// Per-thread capture of std::cout / std::cerr. A thread with a capture
// target has its text output appended to that target's buffer; other threads
// write to the real streams. Threads started through spawn_thread() inherit
// the target of the thread that starts them.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace runner {

struct CaptureBuffer {
  std::mutex mutex;
  std::string bytes;

  void append(std::string_view text) {
    std::lock_guard lock(mutex);
    bytes.append(text);
  }
  std::string copy() {
    std::lock_guard lock(mutex);
    return bytes;
  }
};

// The calling thread's capture target (null when it has none).
std::shared_ptr<CaptureBuffer> capture_target();
void set_capture_target(std::shared_ptr<CaptureBuffer> target);

// Appends `text` to the calling thread's target, or writes it to `fd`.
void write_captured_or_fd(int fd, std::string_view text);

// Writes all of `text` to `fd` while holding the process-wide console lock,
// ignoring errors (there is nowhere left to report a broken standard stream).
void write_console(int fd, std::string_view text);

// The lock that every uncaptured write to standard output or standard error
// through the runner holds, so that the unrecoverable-failure hook can keep
// other threads out while it prints. Recursive, because the hook may run on a
// thread that is already writing.
std::recursive_mutex& console_lock();

// Makes std::cout, std::cerr and std::clog dispatch per thread: to the
// calling thread's target, else to the real stream. Idempotent; the entry
// installs it with the terminate hook (capture_hooks.hpp).
void install_stream_dispatch();

// Starts a thread that inherits the caller's capture target (and so prints
// into the same test's captured output).
std::thread spawn_thread(std::function<void()> body);

}  // namespace runner
