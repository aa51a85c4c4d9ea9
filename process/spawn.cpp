#include "process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <array>

#include "process/orphans.hpp"

namespace process {
namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

std::vector<char*> c_strings(const std::string* first, const std::vector<std::string>& rest) {
  std::vector<char*> out;
  if (first != nullptr) out.push_back(const_cast<char*>(first->c_str()));
  for (const std::string& s : rest) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Whether SIGPIPE was ignored when this process started, taken before main
// runs: the runner ignores it later for itself, but a child gets what the
// user chose for the whole job (a job started with SIGPIPE ignored keeps it).
const bool kSigpipeIgnoredAtStart = [] {
  struct sigaction current {};
  return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}();

}  // namespace

std::optional<SpawnedChild> spawn_child(const SpawnRequest& request, std::error_code& error) {
  const std::array<Stdio, 3> plans{request.in, request.out, request.err};
  std::array<Pipe, 3> pipes;
  SpawnAttributes spawn;
  for (int fd = 0; fd < 3; ++fd) {
    if (plans[fd] == Stdio::kGiven) {
      posix_spawn_file_actions_adddup2(&spawn.actions, request.given[static_cast<std::size_t>(fd)],
                                       fd);
      continue;
    }
    if (plans[fd] == Stdio::kNull) {
      posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null",
                                       fd == 0 ? O_RDONLY : O_WRONLY, 0);
      continue;
    }
    if (plans[fd] != Stdio::kPipe) continue;
    if (!make_pipe(pipes[fd], error)) return std::nullopt;
    // The child's end: the read end for its standard input, else the write end.
    const int child_end = fd == 0 ? pipes[fd].read_end.get() : pipes[fd].write_end.get();
    posix_spawn_file_actions_adddup2(&spawn.actions, child_end, fd);
  }
  // A test thread may have signals blocked, and the runner may ignore SIGPIPE;
  // the child must start with neither, unless SIGPIPE was ignored when this
  // process started. Other dispositions are inherited as they were at start,
  // ignored ones included (nohup's SIGHUP). Its own process group lets its
  // owner stop it together with everything it starts.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t to_default;
  sigemptyset(&to_default);
  if (!kSigpipeIgnoredAtStart) sigaddset(&to_default, SIGPIPE);
  for (const int signo : request.default_signals) sigaddset(&to_default, signo);
  posix_spawnattr_setsigmask(&spawn.attr, &empty);
  posix_spawnattr_setsigdefault(&spawn.attr, &to_default);
  posix_spawnattr_setpgroup(&spawn.attr, 0);
  posix_spawnattr_setflags(&spawn.attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv = c_strings(&request.program, request.args);
  std::vector<char*> envp = c_strings(nullptr, request.env);
  pid_t pid = -1;
  const auto started = ChildProcess::Clock::now();
  {
    // Known from its first moment, so that it is never taken for an orphan.
    const auto children = lock_children_shared();
    const int rc = ::posix_spawn(&pid, request.program.c_str(), &spawn.actions, &spawn.attr,
                                 argv.data(), envp.data());
    if (rc != 0) {
      error = std::error_code(rc, std::system_category());
      return std::nullopt;
    }
    note_spawned_child(pid);
  }
  SpawnedChild child{ChildProcess(pid, started), std::move(pipes[0].write_end),
                     std::move(pipes[1].read_end), std::move(pipes[2].read_end)};
  return child;  // the child's pipe ends close here, in the parent only
}

}  // namespace process
