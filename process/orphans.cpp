#include "process/orphans.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "process/unique_fd.hpp"

namespace process {
namespace {

struct KnownChildren {
  std::shared_mutex changing;  // see lock_children_shared()
  std::mutex set_mutex;
  std::set<pid_t> pids;
};

// Never destroyed: handles on threads that outlive main() may still reap.
KnownChildren& known() {
  static KnownChildren* const instance = [] {
    alignas(KnownChildren) static unsigned char storage[sizeof(KnownChildren)];
    return ::new (storage) KnownChildren();
  }();
  return *instance;
}

// The parent pid in /proc/<pid>/stat, -1 when it cannot be read. The
// command name in parentheses may hold any byte, so the fields are counted
// from its closing parenthesis.
pid_t parent_of(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // ") <state> <ppid> ..."
  const std::size_t ppid_at = text.find(' ', close + 2);
  if (ppid_at == std::string::npos) return -1;
  try {
    return static_cast<pid_t>(std::stol(text.substr(ppid_at + 1)));
  } catch (const std::exception&) {
    return -1;
  }
}

std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(name) == self) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(proc);
  return children;
}

}  // namespace

bool become_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::size_t stop_orphans() {
  KnownChildren& k = known();
  // No child starts or is reaped by its handle meanwhile: a child listed
  // here that is not known stays this process's, unreaped, until reaped here.
  const std::unique_lock<std::shared_mutex> alone(k.changing);
  std::size_t stopped = 0;
  // Each round stops what the last one handed over; a bound keeps a fork
  // bomb from holding the run forever.
  for (int round = 0; round < 1000; ++round) {
    std::vector<pid_t> orphans;
    {
      const std::lock_guard<std::mutex> lock(k.set_mutex);
      for (const pid_t pid : children_of_this_process()) {
        if (!k.pids.contains(pid)) orphans.push_back(pid);
      }
    }
    if (orphans.empty()) break;
    for (const pid_t pid : orphans) {
      if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      int status = 0;
      retry_eintr([&] { return ::waitpid(pid, &status, 0); });
      ++stopped;
    }
  }
  return stopped;
}

std::shared_lock<std::shared_mutex> lock_children_shared() {
  return std::shared_lock<std::shared_mutex>(known().changing);
}

void note_spawned_child(pid_t pid) {
  KnownChildren& k = known();
  const std::lock_guard<std::mutex> lock(k.set_mutex);
  k.pids.insert(pid);
}

void forget_reaped_child(pid_t pid) {
  KnownChildren& k = known();
  const std::lock_guard<std::mutex> lock(k.set_mutex);
  k.pids.erase(pid);
}

}  // namespace process
