#pragma once
// The temporary homes that a run made for its tests. A test removes its own
// when it ends, but a process that a tool left behind (a daemon outside the
// tool's process group) may make it again until the orphan sweep has
// stopped that process. So once the sweep is done, at the end of a run and
// at the sudden end by a second signal, every home is removed once more.

#include <cstddef>
#include <filesystem>

namespace runner {

// Notes a home that was just made. Thread-safe.
void note_run_home(std::filesystem::path home);

// Forgets a noted home: for a home that its test removed and saw gone while
// nothing that a tool left was running, so that nothing can make it again.
// Keeps what a long run notes to the homes of the tests running. Thread-safe.
void forget_run_home(const std::filesystem::path& home);

// How many homes are noted now.
std::size_t run_homes_noted();

// Removes every noted home with all it holds, where it exists again, and
// forgets them. For after the orphan sweep; from any thread.
void remove_run_homes_again();

}  // namespace runner
