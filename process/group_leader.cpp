#include "process/group_leader.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <thread>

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
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      started_(other.started_),
      pidfd_(std::move(other.pidfd_)),
      guard_(std::move(other.guard_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    started_ = other.started_;
    pidfd_ = std::move(other.pidfd_);
    guard_ = std::move(other.guard_);
  }
  return *this;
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
  if (!pidfd_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{pidfd_.get(), POLLIN, 0};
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
  int status = 0;
  retry_eintr([&] { return ::waitpid(pid_, &status, 0); });
  reaped_ = true;
  pidfd_.reset();
  return ExitInfo{status};
}

}  // namespace process
