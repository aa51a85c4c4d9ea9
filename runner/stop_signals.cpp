#include "runner/stop_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>

#include "process/orphans.hpp"
#include "runner/base/cleanup_registry.hpp"
#include "runner/base/run_homes.hpp"
#include "runner/base/stop_notice.hpp"
#include "runner/base/sudden_end.hpp"

namespace runner {
namespace {

// The stop signals this process answers: those it does not ignore. One that
// was ignored when the process started (nohup's SIGHUP, SIGINT for a
// background job of a non-interactive shell) stays ignored: blocking it
// would keep it pending, and the signalfd would report it as a stop.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Ends the process by `signal` from the calling thread: default action, the
// signal unblocked here, and raised at this thread.
[[noreturn]] void raise_with_default_action(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Not reached for the three stop signals; keep the shell's convention.
  ::_exit(128 + signal);
}

// A second signal: the process ends now, by it, and still leaves nothing.
// The tools' process groups are stopped (one being started is waited for),
// then what they left, the temporary homes (again: what the tools left may
// have made them again) and the report's temporary files; nothing else is
// waited for.
[[noreturn]] void end_at_once(int signal) {
  run_all_cleanups();
  process::stop_orphans();
  remove_run_homes_again();
  remove_sudden_end_files();
  // No flush of the standard streams: a thread blocked on a full console
  // may hold their locks, and report text goes out unbuffered anyway.
  raise_with_default_action(signal);
}

}  // namespace

StopSignalWatcher::StopSignalWatcher(std::shared_ptr<ResultChannel> channel)
    : channel_(std::move(channel)) {
  const sigset_t set = stop_signals();
  if (const int err = ::pthread_sigmask(SIG_BLOCK, &set, &previous_mask_); err != 0) {
    throw std::system_error(err, std::generic_category(), "blocking the stop signals");
  }
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || wake_fd_ < 0) {
    const int err = errno;
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    errno = err;
    throw_errno("watching the stop signals");
  }
  thread_ = std::thread([this] { watch(); });
}

StopSignalWatcher::~StopSignalWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  signal_fd_ = wake_fd_ = -1;
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void StopSignalWatcher::watch() {
  bool stopping = false;
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    const ssize_t n = ::read(signal_fd_, &info, sizeof info);
    if (n != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (stopping) end_at_once(signal);
    stopping = true;
    // Console writes stop waiting for a reader that does not read.
    stop_notice().post();
    channel_->post_stop(signal);
  }
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      break;
  }
  return "signal " + std::to_string(signal);
}

void end_by_signal(int signal) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  raise_with_default_action(signal);
}

}  // namespace runner
