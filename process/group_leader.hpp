#pragma once
// The handle of a started child that leads a process group of its own.
//
// The leader is never reaped while anything may still signal its group: an
// exit is first seen without reaping (pidfd, waitid with WNOWAIT); then the
// owner's guard is dropped, what is left of the group is stopped with
// SIGKILL while the unreaped leader still holds the group id, and only then
// is the leader reaped. So a group id is never signalled after the system
// could have handed it to an unrelated process.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "process/exit_info.hpp"
#include "process/unique_fd.hpp"

namespace process {

// The answer of a non-blocking exit query.
struct TryWaitResult {
  enum class State { kRunning, kExited, kError };
  State state = State::kRunning;
  ExitInfo exit;
  std::error_code error;
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  ChildProcess() = default;
  // Takes over `pid`, which leads its own process group and was started at `started`.
  ChildProcess(pid_t pid, Clock::time_point started);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still unreaped is stopped with its whole group and reaped, so no
  // owner leaves one behind.
  ~ChildProcess() { stop(); }

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  // Readable once the child has ended (it stays unreaped): a pidfd, or
  // where the system has none an eventfd that a thread of this handle makes
  // readable; -1 only when neither can be had.
  int exit_fd() const { return exit_fd_.get(); }

  // Keeps `guard` alive until the child's end has been seen, and drops it
  // before the group is stopped and the leader reaped (for example a
  // registration whose action signals the group).
  void hold_until_reaped(std::shared_ptr<void> guard) { guard_ = std::move(guard); }

  // Running, or ended (then its group is stopped and it is reaped), without blocking.
  TryWaitResult try_wait();
  // Blocks until the child has ended, then stops its group and reaps it.
  bool wait(ExitInfo& exit, std::error_code& error);
  // Blocks until the child has ended or `until` has come, without reaping
  // it; true when it is known to have ended. Without exit_fd() this is a
  // plain sleep and the answer is false.
  bool wait_for_exit_until(Clock::time_point until);
  // Sends `signo` to the child alone; nothing once it is reaped.
  void signal(int signo);
  // Stops the whole group at once (SIGKILL); errors are ignored.
  void kill();
  // Stops the whole group and reaps the child; returns how it ended
  // (nothing when it was reaped before).
  std::optional<ExitInfo> stop();

 private:
  // The child has ended (seen without reaping): drop the guard, stop what
  // is left of the group, reap.
  ExitInfo reap_ended();
  void watch_exit_without_pidfd();

  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_{};
  UniqueFd exit_fd_;          // see exit_fd()
  std::thread exit_watcher_;  // without a pidfd: waits for the end, joined at the reap
  std::shared_ptr<void> guard_;
};

// Stops the group that `leader` leads with SIGKILL and blocks until the
// leader has ended, leaving it unreaped for its owner. For a stop from
// another thread (the end of a run) that must not return before the tool is
// gone; the caller makes sure the owner cannot reap the leader meanwhile,
// as ChildProcess's guard does.
void kill_group_and_await_leader(pid_t leader);

}  // namespace process
