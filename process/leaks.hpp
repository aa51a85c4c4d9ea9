#pragma once
// Processes that a test's tool runs left running after the test. A tool
// run sets HOME to the test's home, and what it starts inherits that (or
// works inside the home); this process is the subreaper of its tools, so
// whatever they leave stays among its descendants, whichever group or
// session it moved to. A test's clean-up looks for them by its home, gives
// them a short grace to end, and stops what is left.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace process {

struct LeftProcess {
  pid_t pid = 0;
  pid_t group = 0;
  // When it started, in clock ticks since the system booted (/proc stat).
  unsigned long long start_ticks = 0;
  // Its command line, arguments joined by blanks; "[name]" when it has none.
  std::string command;
};

// The live processes descended from this one whose environment holds
// HOME=`home` or whose working folder is `home` or inside it, in pid order.
std::vector<LeftProcess> processes_left_in(const std::filesystem::path& home);

// The live processes of process group `group` other than its leader, in
// pid order: what a tool left in its group when it ended.
std::vector<LeftProcess> other_live_members_of_group(pid_t group);

// Waits until every one of `processes` has ended, at most `grace`, blocking
// on their pidfds (where the system has none: one wait of `grace`); returns
// those still running then.
std::vector<LeftProcess> still_running_after(const std::vector<LeftProcess>& processes,
                                             std::chrono::milliseconds grace);

// Stops each of `processes` with SIGKILL, with the process group it leads.
// Not reaped here: what came to this process is reaped by stop_orphans().
void stop_left_processes(const std::vector<LeftProcess>& processes);

// The time since boot, in clock ticks, as /proc gives a process's start.
unsigned long long ticks_since_boot();
// Clock ticks per second (sysconf(_SC_CLK_TCK)).
long clock_ticks_per_second();

}  // namespace process
