// What one worker thread costs by itself: create and join, with the default
// stack and with the runner's 2 MiB stack.
#include <benchmark/benchmark.h>

#include <thread>

#include "runner/worker_thread.hpp"

static void BM_StdThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
  }
}
BENCHMARK(BM_StdThreadCreateJoin)->UseRealTime();

static void BM_WorkerThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    auto spawned = runner::spawn_worker_thread("bench", runner::kDefaultStackSize, [] {});
    spawned.thread->join();
  }
}
BENCHMARK(BM_WorkerThreadCreateJoin)->UseRealTime();

BENCHMARK_MAIN();
