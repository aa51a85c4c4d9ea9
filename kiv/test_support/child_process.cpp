/*
 * Runs a program as a child with exactly the given argv and environment, its three standard
 * streams piped to this process. pump waits on both output pipes and appends what it reads to out_
 * or err_. The wait, collect and finish loops call pump until their condition or deadline passes.
 * reap records the wait status once, and finish and the destructor kill and reap a child that is
 * still there.
 */
#include "kiv/test_support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace kiv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Writing to the stdin of a child that has already exited must fail with
// EPIPE rather than kill the test process.
const bool kIgnoreSigpipe = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Sets fd to -1 after closing, so repeated calls are harmless and fd >= 0 everywhere means the
// stream is open.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Builds the null-terminated char* array posix_spawn takes; the pointers borrow from strings,
// which must outlive the call.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  (void)kIgnoreSigpipe;
  int in[2];
  int out[2];
  int err[2];
  // O_CLOEXEC keeps these pipe ends out of the child; the copies dup2'd onto 0, 1 and 2 lose the
  // flag and survive exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the child gets SIGPIPE back at its default
  // action, with an empty signal mask.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto args = pointers(argv);
  auto envp = pointers(env);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Only the stdin write end and the output read ends stay here; with the child's ends closed
  // above, a read sees end of file once the child closes its own.
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    close_fd(in_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    // pid_ -1 keeps the destructor from killing or waiting for a process that never started.
    pid_ = -1;
    throw std::runtime_error("posix_spawn of " + argv[0] + " failed");
  }
}

Child::~Child() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  close_fd(in_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

void Child::send_input(std::string_view data) {
  while (!data.empty() && in_ >= 0) {
    const ssize_t n = ::write(in_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  close_fd(in_);
}

void Child::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  // poll ignores descriptors already closed to -1; if both are, it only sleeps out the timeout.
  const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready <= 0) return;
  char buffer[65536];
  int* fd_of[2] = {&out_fd_, &err_fd_};
  std::string* sink[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t n = ::read(*fd_of[i], buffer, sizeof buffer);
    if (n > 0) {
      sink[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close_fd(*fd_of[i]);
    }
  }
}

bool Child::wait_for_stdout(std::string_view needle, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // pump fills err_ here too; stdout's end of file stops the wait early.
  while (out_.find(needle) == std::string::npos && out_fd_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  return out_.find(needle) != std::string::npos;
}

bool Child::wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (err_.find(needle) == std::string::npos && err_fd_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  return err_.find(needle) != std::string::npos;
}

void Child::collect_for(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    if (out_fd_ < 0 && err_fd_ < 0) {
      std::this_thread::sleep_until(deadline);  // nothing left to read
      break;
    }
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
}

void Child::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    // With WNOHANG, waitpid returns 0 while the child runs, leaving exited_ false.
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    status_ = status;
  }
}

bool Child::running() {
  reap(false);
  return !exited_;
}

void Child::signal(int signo) {
  if (!exited_) ::kill(pid_, signo);
}

RunResult Child::finish(std::chrono::milliseconds limit) {
  // Closing stdin first lets a child that reads to end of input finish.
  close_fd(in_);
  RunResult result;
  const auto deadline = Clock::now() + limit;
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < deadline) {
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  if (out_fd_ >= 0 || err_fd_ >= 0) {
    result.timed_out = true;
    signal(SIGKILL);
  }
  reap(true);
  close_fd(out_fd_);
  close_fd(err_fd_);
  // A child ended by a signal, including the SIGKILL above, has no exit code and gives -1.
  result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.out = out_;
  result.err = err_;
  return result;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::string_view input) {
  Child child(argv, env);
  child.send_input(input);
  return child.finish();
}

}  // namespace kiv::testing
