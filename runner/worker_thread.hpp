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

  struct State;  // shared by the handle and the running thread

 private:
  friend struct SpawnResult spawn_worker_thread(const std::string& name, std::size_t stack_size,
                                                std::function<void()> body);
  WorkerThread(pthread_t handle, std::shared_ptr<State> state);

  pthread_t handle_{};
  bool joinable_ = false;
  std::shared_ptr<State> state_;
};

struct SpawnResult {
  std::optional<WorkerThread> thread;
  int error = 0;  // the errno value of a refusal when there is no thread
};

// Starts `body` on a thread named `name` with `stack_size` bytes of stack. An
// exception escaping `body` is caught on the thread, noted for join(), and
// reported with a failure notice from there.
SpawnResult spawn_worker_thread(const std::string& name, std::size_t stack_size,
                                std::function<void()> body);

}  // namespace runner
