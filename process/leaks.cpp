/*
 * Reads /proc to find and stop processes that tools left behind. read_proc_stat parses a process's
 * stat line into pid, state, parent, group and start time. descendants_of_this_process walks this
 * process's subtree, through the per-thread children lists or else through one snapshot of every
 * process grouped by parent. processes_left_in keeps the live descendants tied to a home by
 * environment or working folder. still_running_after waits on pidfds and re-reads each stat,
 * comparing start times so that a reused pid is not taken for the old process.
 */
#include "process/leaks.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "process/unique_fd.hpp"

namespace process {
namespace {

// What /proc/<pid>/stat says of a process, past its name (which may hold
// any byte, so the fields are counted from its closing parenthesis).
struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = -1;
  pid_t group = -1;
  // Field 22 of /proc/<pid>/stat, which counts ticks since boot; ticks_since_boot gives the same
  // unit.
  unsigned long long start_ticks = 0;
};

bool read_proc_stat(const std::string& pid, ProcStat& stat) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // The last ')' closes the name even when the name holds ')': "12 (a) b) S 1 12 ..." leaves " S 1
  // 12 ...".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long parent = -1;
  long group = -1;
  // These are fields 3 to 5: state letter, parent pid and process group.
  if (!(rest >> state >> parent >> group)) return false;
  // Fields 6 to 21 (session .. itrealvalue), then 22: starttime.
  std::string skip;
  for (int field = 6; field <= 21; ++field) {
    if (!(rest >> skip)) return false;
  }
  if (!(rest >> stat.start_ticks)) return false;
  // Callers pass only names made of digits, so stol succeeds here.
  stat.pid = static_cast<pid_t>(std::stol(pid));
  stat.state = state.empty() ? '?' : state[0];
  stat.parent = static_cast<pid_t>(parent);
  stat.group = static_cast<pid_t>(group);
  return true;
}

// Only all-digit entries of /proc are processes. A process that ends before its stat is read is
// left out. If /proc cannot be opened, the list is empty.
std::vector<ProcStat> every_process() {
  std::vector<ProcStat> all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcStat stat;
    if (read_proc_stat(name, stat)) all.push_back(stat);
  }
  ::closedir(proc);
  return all;
}

std::string read_whole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The file is read as raw bytes. A file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// environ holds NUL-separated "KEY=VALUE" entries. compare() also matches lengths, so entry
// "HOME=/h" does not match "HOME=/h/sub". An environment that cannot be read gives false.
bool environment_holds(pid_t pid, const std::string& entry) {
  const std::string environ = read_whole("/proc/" + std::to_string(pid) + "/environ");
  std::size_t at = 0;
  while (at < environ.size()) {
    std::size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, end - at, entry) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool works_inside(pid_t pid, const std::filesystem::path& home) {
  std::error_code error;
  const std::filesystem::path cwd =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
  if (error) return false;
  const std::string folder = cwd.string();
  const std::string base = home.string();
  // A folder counts only when it equals the home or continues it with '/', so with home /tmp/h,
  // /tmp/h/sub matches and /tmp/hx does not.
  return folder == base ||
         (folder.starts_with(base) && folder.size() > base.size() && folder[base.size()] == '/');
}

std::string command_of(pid_t pid) {
  // Arguments are NUL-separated. Trailing NULs are dropped, then inner ones become blanks:
  // "sleep\01000\0" gives "sleep 1000".
  std::string command = read_whole("/proc/" + std::to_string(pid) + "/cmdline");
  while (!command.empty() && command.back() == '\0') command.pop_back();
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  // An empty cmdline falls back to the name in comm, shown in brackets.
  if (command.empty()) {
    std::string name = read_whole("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    command = "[" + name + "]";
  }
  return command;
}

// 'Z' is a zombie and 'X' or 'x' a dead task. Any other letter counts as alive.
bool alive(char state) { return state != 'Z' && state != 'X' && state != 'x'; }

// The children of `pid` from /proc/<pid>/task/<tid>/children, one file per
// thread; false where the system keeps no such files.
bool children_of(pid_t pid, std::vector<pid_t>& children) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  // Any error other than ENOENT returns false, so the caller switches to scanning every process.
  if (dir == nullptr) return errno == ENOENT;  // it ended meanwhile
  bool readable = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string tid = entry->d_name;
    if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(tasks + "/" + tid + "/children");
    // One missing children file makes the whole answer false, and the partial list is then
    // discarded by the caller.
    if (!file) {
      readable = false;
      break;
    }
    for (long child = 0; file >> child;) children.push_back(static_cast<pid_t>(child));
  }
  ::closedir(dir);
  return readable;
}

// Every process descended from this one: through the children files, which
// visit only this process's subtree, else through the parent of every
// process on the system.
std::vector<ProcStat> descendants_of_this_process() {
  std::vector<ProcStat> found;
  std::vector<pid_t> next{::getpid()};
  std::set<pid_t> seen;
  bool walked = true;
  // A depth-first walk with `next` as its stack. It stops at the first process whose children
  // cannot be listed, and the fallback below takes over.
  while (walked && !next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    std::vector<pid_t> children;
    walked = children_of(parent, children);
    for (const pid_t child : children) {
      ProcStat stat;
      // `seen` visits each pid once even when two threads list it. A child whose stat is
      // unreadable, for example because it ended, is skipped along with its subtree.
      if (!seen.insert(child).second || !read_proc_stat(std::to_string(child), stat)) continue;
      found.push_back(stat);
      next.push_back(child);
    }
  }
  if (walked) return found;
  // The fallback works on one snapshot. The map holds pointers into `all`, which stays unchanged
  // while they are used.
  const std::vector<ProcStat> all = every_process();
  std::map<pid_t, std::vector<const ProcStat*>> by_parent;
  for (const ProcStat& stat : all) by_parent[stat.parent].push_back(&stat);
  found.clear();
  next = {::getpid()};
  seen.clear();
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    const auto children = by_parent.find(parent);
    if (children == by_parent.end()) continue;
    for (const ProcStat* child : children->second) {
      if (!seen.insert(child->pid).second) continue;
      found.push_back(*child);
      next.push_back(child->pid);
    }
  }
  return found;
}

}  // namespace

std::vector<LeftProcess> processes_left_in(const std::filesystem::path& home) {
  const std::string home_entry = "HOME=" + home.string();
  std::vector<LeftProcess> left;
  for (const ProcStat& stat : descendants_of_this_process()) {
    // Zombies are skipped because they need reaping, not stopping.
    if (!alive(stat.state)) continue;
    // Either mark is enough to tie a process to the home.
    if (!environment_holds(stat.pid, home_entry) && !works_inside(stat.pid, home)) continue;
    left.push_back({stat.pid, stat.group, stat.start_ticks, command_of(stat.pid)});
  }
  std::sort(left.begin(), left.end(),
            [](const LeftProcess& a, const LeftProcess& b) { return a.pid < b.pid; });
  return left;
}

std::vector<LeftProcess> other_live_members_of_group(pid_t group) {
  std::vector<LeftProcess> members;
  for (const ProcStat& stat : every_process()) {
    // The leader itself is excluded, as are members that have already ended.
    if (stat.group != group || stat.pid == group || !alive(stat.state)) continue;
    members.push_back({stat.pid, stat.group, stat.start_ticks, command_of(stat.pid)});
  }
  std::sort(members.begin(), members.end(),
            [](const LeftProcess& a, const LeftProcess& b) { return a.pid < b.pid; });
  return members;
}

std::vector<LeftProcess> still_running_after(const std::vector<LeftProcess>& processes,
                                             std::chrono::milliseconds grace) {
  // With nothing to watch, the call returns at once instead of sleeping out the grace.
  if (processes.empty()) return {};
  std::vector<UniqueFd> pidfds;
  std::vector<pollfd> watch;
  bool every_one_watched = true;
  for (const LeftProcess& process : processes) {
    UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)));
    if (fd.get() < 0) {
      // ESRCH means the process is already gone, so it still counts as watched. Any other failure
      // makes the whole wait a single sleep of the full grace.
      every_one_watched = every_one_watched && errno == ESRCH;  // gone already
    } else {
      watch.push_back({fd.get(), POLLIN, 0});
    }
    // Keeping every UniqueFd keeps the fds named in `watch` open until the wait ends.
    pidfds.push_back(std::move(fd));
  }
  const auto until = std::chrono::steady_clock::now() + grace;
  if (!every_one_watched) {
    std::this_thread::sleep_until(until);
  } else {
    // Each round waits for the next end; an ended one is no longer watched.
    while (!watch.empty()) {
      // Rounding up makes 0.4 ms left into 1 ms instead of 0, so the loop does not break before
      // the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int ready = ::poll(watch.data(), watch.size(), static_cast<int>(left.count()));
      // On EINTR the loop goes round again with the remaining time recomputed. Any other poll
      // error ends the wait early.
      if (ready < 0 && errno != EINTR) break;
      // A pidfd turns readable at its process's end. On a timeout no entry is readable, and the
      // next round finds no time left and breaks.
      std::erase_if(watch, [](const pollfd& p) { return (p.revents & POLLIN) != 0; });
    }
  }
  std::vector<LeftProcess> running;
  for (const LeftProcess& process : processes) {
    ProcStat stat;
    // A pid alive after the wait but with a different start time belongs to another process that
    // reused it, so it is not reported.
    if (read_proc_stat(std::to_string(process.pid), stat) && alive(stat.state) &&
        stat.start_ticks == process.start_ticks) {
      running.push_back(process);
    }
  }
  return running;
}

void stop_left_processes(const std::vector<LeftProcess>& processes) {
  for (const LeftProcess& process : processes) {
    // A group leader is killed together with its group through the negative pid. The process
    // itself is then killed in every case, which covers one that leads no group.
    if (process.group == process.pid) ::kill(-process.pid, SIGKILL);
    ::kill(process.pid, SIGKILL);
  }
}

// CLOCK_BOOTTIME counts from boot like stat's starttime. At 100 ticks per second and 12.5 s it
// gives 1200 + 50 = 1250.
unsigned long long ticks_since_boot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const auto per_second = static_cast<unsigned long long>(clock_ticks_per_second());
  return static_cast<unsigned long long>(now.tv_sec) * per_second +
         static_cast<unsigned long long>(now.tv_nsec) * per_second / 1'000'000'000ULL;
}

long clock_ticks_per_second() {
  // sysconf is called once. If it fails (-1) or returns 0, 100 ticks per second is assumed.
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? ticks : 100;
}

}  // namespace process
