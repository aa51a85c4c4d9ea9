#pragma once
// Starting a program by absolute path with an explicit environment, as the
// leader of a new process group, with the parent's ends of its pipes.

#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "process/group_leader.hpp"
#include "process/unique_fd.hpp"

namespace process {

// Where a child's standard stream goes: a new pipe, the parent's own, a
// descriptor the caller gives (SpawnRequest::given), or /dev/null.
enum class Stdio { kPipe, kInherit, kGiven, kNull };

struct SpawnRequest {
  std::string program;            // absolute path; never looked up in PATH
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // "NAME=value" entries, the whole environment
  Stdio in = Stdio::kPipe;
  Stdio out = Stdio::kPipe;
  Stdio err = Stdio::kPipe;
  // For each stream that is Stdio::kGiven: the descriptor it is a copy of.
  std::array<int, 3> given{-1, -1, -1};
  // Signals the child starts with at their default action even when this
  // process ignores them (a test that starts a program as a terminal would,
  // from a job that was started with SIGINT ignored).
  std::vector<int> default_signals{};
};

// A started child and the parent's ends of its piped streams (empty where
// the stream is inherited).
struct SpawnedChild {
  ChildProcess process;
  UniqueFd in;
  UniqueFd out;
  UniqueFd err;
};

// Starts the child with posix_spawn in a process group of its own, its
// signal mask cleared and SIGPIPE reset to the default. Every pipe is
// close-on-exec in the parent, so no end leaks into a child that another
// thread starts at the same moment. Returns nothing and sets `error` when
// the child cannot start.
std::optional<SpawnedChild> spawn_child(const SpawnRequest& request, std::error_code& error);

}  // namespace process
