#pragma once
// Processes that tools leave behind. A tool may start a process that leaves
// its process group (setsid, a daemon), so that stopping the tool's group
// misses it. Once this process is the subreaper of its descendants, such a
// process comes back to it when its own parent ends; stop_orphans() then
// stops and reaps it.
//
// The children that spawn_child() started are their handles' to wait for
// by pid: they are noted from their start to their reap, under a lock that
// stop_orphans() takes alone, so it never signals or reaps one of them.

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace process {

// Makes this process the subreaper of what its children start
// (PR_SET_CHILD_SUBREAPER); false where the system refuses.
bool become_subreaper();

// Stops (SIGKILL, with the process group it leads, if any) and reaps every
// child of this process that spawn_child() did not start, until none is
// left: stopping one hands its own children to this process in turn.
// Returns how many were stopped.
std::size_t stop_orphans();

// Whether a child of this process that spawn_child() did not start (one
// that a tool left behind) is still running; one that has ended and waits
// to be reaped does not count. True where it cannot be told.
bool orphans_running();

// The processes in process group `group` other than its leader, as
// "pid <n> <command line>", for a note of what a tool left running.
std::vector<std::string> other_members_of_group(pid_t group);

// For spawn_child() and ChildProcess: held shared from before a child
// starts until it is noted, and from before it is reaped until it is
// forgotten.
[[nodiscard]] std::shared_lock<std::shared_mutex> lock_children_shared();
void note_spawned_child(pid_t pid);
void forget_reaped_child(pid_t pid);

}  // namespace process
