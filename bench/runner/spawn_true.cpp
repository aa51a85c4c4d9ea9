#include "bench/runner/spawn_true.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace runner_bench {
namespace {

// Closes the descriptor it holds when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

template <typename F>
auto retry_eintr(F call) {
  for (;;) {
    const auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

int run_true_and_drain() {
  int fds[2];
  // O_CLOEXEC: the pipe must not leak into a child another thread starts.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  char arg0[] = "/bin/true";
  char* argv[] = {arg0, nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, "/bin/true", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.reset();
  if (err != 0) return -1;
  char buf[4096];
  while (retry_eintr([&] { return ::read(read_end.get(), buf, sizeof buf); }) > 0) {
  }
  int status = 0;
  if (retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace runner_bench
