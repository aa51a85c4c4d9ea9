#pragma once
// A named thread with the runner's stack size, created with pthread
// attributes so that a refusal for lack of threads (EAGAIN) can be told apart
// from other refusals.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runner/base/run_options.hpp"

namespace runner {

class WorkerThread {
 public:
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // A thread that was never joined is detached: after fail-fast the runner
  // leaves running tests alone until the process ends.
  ~WorkerThread();

  //! Waits for the thread to end; true when its body ended by an exception.
  bool join();
  //! Joins the thread when it has ended, without waiting; true when it was
  //! joined (or had been).
  bool try_join();

  struct State;  // shared by the handle and the running thread

 private:
  friend struct SpawnResult spawn_worker_thread(const std::string& name, std::size_t stack_size,
                                                std::function<void()> body,
                                                std::function<void(bool raised)> then);
  WorkerThread(pthread_t handle, std::shared_ptr<State> state);

  pthread_t handle_{};
  bool joinable_ = false;
  std::shared_ptr<State> state_;
};

struct SpawnResult {
  std::optional<WorkerThread> thread;
  int error = 0;  // the errno value of a refusal when there is no thread
};

// The smallest stack a worker gets, whatever was asked for (KIVTEST_MIN_STACK
// may ask for less). Every test of the suite, passing, and failing in each
// way the fault table makes it fail (a tool run cut off at its deadline,
// the record kept, a backtrace asked for), ran on 20 KiB in a plain build
// and on 40 KiB with AddressSanitizer, whose redzones grow every frame (no
// 64 KiB buffer is on a test's stack: reads go to the heap). The floor
// leaves room several times over for a later test or a deeper library call.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kMinWorkerStackSize = std::size_t{512} << 10;  // 512 KiB
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kMinWorkerStackSize = std::size_t{512} << 10;  // 512 KiB
#else
inline constexpr std::size_t kMinWorkerStackSize = std::size_t{128} << 10;  // 128 KiB
#endif
#else
inline constexpr std::size_t kMinWorkerStackSize = std::size_t{128} << 10;  // 128 KiB
#endif

// Starts `body` on a thread named `name` with `stack_size` bytes of stack
// (at least kMinWorkerStackSize). An
// exception escaping `body` is caught on the thread, noted for join(), and
// reported with a failure notice from there. Then `then`, when given, is
// called on the thread with what join() will return: the thread's last act
// (an exception from it is reported the same way).
SpawnResult spawn_worker_thread(const std::string& name, std::size_t stack_size,
                                std::function<void()> body,
                                std::function<void(bool raised)> then = {});

}  // namespace runner
