// The whole-process baseline for the runner's per-test cost: create and join
// N threads one after another, each with the runner's 2 MiB stack, and
// nothing else. Usage: thread_loop [N] (default 10000).
#include <cstdio>
#include <cstdlib>

#include "runner/worker_thread.hpp"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  for (long i = 0; i < count; ++i) {
    auto spawned = runner::spawn_worker_thread("t", runner::kDefaultStackSize, [] {});
    if (!spawned.thread) {
      std::fprintf(stderr, "thread creation failed: error %d\n", spawned.error);
      return 1;
    }
    spawned.thread->join();
  }
  return 0;
}
