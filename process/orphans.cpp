#include "process/orphans.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <sstream>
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

// Fields of /proc/<pid>/stat after the command name: "<state> <ppid>
// <pgrp> ...". The name in parentheses may hold any byte, so the fields are
// counted from its closing parenthesis. -1 for a field that cannot be read.
struct StatFields {
  pid_t parent = -1;
  pid_t group = -1;
};

StatFields stat_fields(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  StatFields fields;
  if (!std::getline(stat, text)) return fields;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long parent = -1;
  long group = -1;
  if (rest >> state >> parent >> group) {
    fields.parent = static_cast<pid_t>(parent);
    fields.group = static_cast<pid_t>(group);
  }
  return fields;
}

// Every process, by pid, with what `keep` says of its stat fields.
template <typename Keep>
std::vector<pid_t> processes_where(const Keep& keep) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (keep(stat_fields(name))) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(proc);
  return found;
}

std::vector<pid_t> children_of_this_process() {
  const pid_t self = ::getpid();
  return processes_where([self](const StatFields& fields) { return fields.parent == self; });
}

// The children of this process from the lists the kernel keeps per thread
// (/proc/self/task/<tid>/children), without reading every process; nothing
// where the kernel keeps no such list.
std::optional<std::vector<pid_t>> children_listed_per_thread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return std::nullopt;
  std::vector<pid_t> children;
  bool listed = false;
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream list("/proc/self/task/" + tid + "/children");
    if (!list) continue;  // a thread that has just ended
    listed = true;
    long pid = 0;
    while (list >> pid) children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(tasks);
  if (!listed) return std::nullopt;
  return children;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); '?' when unread.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return '?';
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

}  // namespace

std::vector<std::string> other_members_of_group(pid_t group) {
  std::vector<std::string> members;
  for (const pid_t pid :
       processes_where([group](const StatFields& fields) { return fields.group == group; })) {
    if (pid == group) continue;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string command((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
    while (!command.empty() && command.back() == '\0') command.pop_back();
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    members.push_back("pid " + std::to_string(pid) + " " + command);
  }
  return members;
}

bool orphans_running() {
  std::optional<std::vector<pid_t>> children = children_listed_per_thread();
  if (!children) children = children_of_this_process();
  KnownChildren& k = known();
  const std::lock_guard<std::mutex> lock(k.set_mutex);
  for (const pid_t pid : *children) {
    if (k.pids.contains(pid)) continue;
    // Ended (a zombie, or reaped meanwhile: '?') is not running. A child
    // that has just started and is not noted yet counts: the answer errs
    // on the side of running.
    const char state = state_of(pid);
    if (state != 'Z' && state != 'X' && state != '?') return true;
  }
  return false;
}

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
