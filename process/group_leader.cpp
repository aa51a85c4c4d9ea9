#include "process/group_leader.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdint>
#include <system_error>
#include <thread>

#include "process/orphans.hpp"

namespace process {
namespace {

void kill_group(pid_t leader) {
  ::kill(-leader, SIGKILL);
  ::kill(leader, SIGKILL);  // also when it has left its group
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, Clock::time_point started)
    : pid_(pid),
      started_(started),
      // A pidfd turns readable when the child ends, and leaves it to be reaped.
      exit_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
  if (!exit_fd_) watch_exit_without_pidfd();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      started_(other.started_),
      exit_fd_(std::move(other.exit_fd_)),
      exit_watcher_(std::move(other.exit_watcher_)),
      guard_(std::move(other.guard_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    started_ = other.started_;
    exit_fd_ = std::move(other.exit_fd_);
    exit_watcher_ = std::move(other.exit_watcher_);
    guard_ = std::move(other.guard_);
  }
  return *this;
}

// Without pidfd_open (kernels before 5.3, seccomp profiles that deny it), a
// thread waits for the end without reaping and then makes an eventfd
// readable, so that every deadline on exit_fd() holds all the same. Where
// not even that can be had, exit_fd() stays -1.
void ChildProcess::watch_exit_without_pidfd() {
  UniqueFd ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!ended) return;
  const int fd = ended.get();
  const pid_t pid = pid_;
  try {
    exit_watcher_ = std::thread([pid, fd] {
      siginfo_t info{};
      retry_eintr(
          [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
      const std::uint64_t one = 1;
      retry_eintr([&] { return ::write(fd, &one, sizeof one); });
    });
  } catch (const std::system_error&) {
    return;
  }
  exit_fd_ = std::move(ended);
}

TryWaitResult ChildProcess::try_wait() {
  TryWaitResult result;
  if (pid_ <= 0 || reaped_) {
    result.error = std::make_error_code(std::errc::no_child_process);
    result.state = TryWaitResult::State::kError;
    return result;
  }
  siginfo_t info{};
  if (retry_eintr([&] {
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      }) < 0) {
    result.state = TryWaitResult::State::kError;
    result.error = last_os_error();
  } else if (info.si_pid == pid_) {
    result.state = TryWaitResult::State::kExited;
    result.exit = reap_ended();
  }
  return result;
}

bool ChildProcess::wait(ExitInfo& exit, std::error_code& error) {
  if (pid_ <= 0 || reaped_) {
    error = std::make_error_code(std::errc::no_child_process);
    return false;
  }
  siginfo_t info{};
  if (retry_eintr(
          [&] { return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT); }) < 0) {
    error = last_os_error();
    return false;
  }
  exit = reap_ended();
  return true;
}

bool ChildProcess::wait_for_exit_until(Clock::time_point until) {
  if (reaped_) return true;
  if (!exit_fd_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{exit_fd_.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_until(until);
      return false;
    }
  }
}

void ChildProcess::signal(int signo) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signo);
}

void ChildProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  kill_group(pid_);
}

void kill_group_and_await_leader(pid_t leader) {
  if (leader <= 0) return;
  kill_group(leader);
  siginfo_t info{};
  retry_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT); });
}

std::optional<ExitInfo> ChildProcess::stop() {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  return reap_ended();  // the SIGKILL there ends it if it still runs
}

ExitInfo ChildProcess::reap_ended() {
  guard_.reset();
  kill();
  // The watcher's wait ends with the child; it is joined before the pid is
  // reaped, after which the system may hand it to another child.
  if (exit_watcher_.joinable()) exit_watcher_.join();
  int status = 0;
  {
    const auto children = lock_children_shared();
    retry_eintr([&] { return ::waitpid(pid_, &status, 0); });
    forget_reaped_child(pid_);
  }
  reaped_ = true;
  exit_fd_.reset();
  return ExitInfo{status};
}

}  // namespace process
