// Whole-process costs of kiv: how long a `deliver` run takes next to a C++
// program that does nothing, and how soon a waiting poll prints a message and
// exits after the `send` process that woke it has ended, with a wake FIFO and
// with the polled wake file used where FIFOs cannot be made.
//
// Deliver syncs the message and the inbox to disk, so its time depends on the
// file system of the temporary directory: TMPDIR=/dev/shm shows the cost
// without the disk.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/test_support/built_kiv_child.hpp"
#include "kiv/test_support/temp_dir.hpp"

namespace {

using kiv::testing::BuiltKivChild;
using kiv::testing::run_built_kiv;
using kiv::testing::TempDir;
using Clock = std::chrono::steady_clock;

std::vector<std::string> env_for(const TempDir& root) {
  return {"HOME=" + root.path(), "QEL_HOME=" + root.path() + "/.qel", "PATH=/usr/bin:/bin"};
}

void setup_perch(const TempDir& root, const std::string& id) {
  if (run_built_kiv({KIV_BINARY, "setup", id}, env_for(root)).exit_code != 0) {
    throw std::runtime_error("kiv setup failed");
  }
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(benchmark::State& state, const std::string& name, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters[name + "_median_us"] = samples[samples.size() / 2];
  state.counters[name + "_worst_us"] = samples.back();
}

// CPU time (user + system) used by reaped children so far. Unlike wall time
// it hardly moves when other work shares the machine.
double children_cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto us = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

void report_child_cpu(benchmark::State& state, double before_us) {
  state.counters["child_cpu_us"] =
      benchmark::Counter(children_cpu_us() - before_us, benchmark::Counter::kAvgIterations);
}

void BM_StartDoNothing(benchmark::State& state) {
  TempDir root;
  const double before = children_cpu_us();
  for (auto _ : state) {
    const auto r = run_built_kiv({DO_NOTHING_BINARY}, env_for(root));
    benchmark::DoNotOptimize(r.exit_code);
  }
  report_child_cpu(state, before);
}
BENCHMARK(BM_StartDoNothing)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DeliverProcess(benchmark::State& state) {
  TempDir root;
  setup_perch(root, "bench");
  const double before = children_cpu_us();
  for (auto _ : state) {
    const auto r = run_built_kiv({KIV_BINARY, "deliver", "bench", "sender"}, env_for(root),
                                 "benchmark message\n");
    if (r.exit_code != 0) state.SkipWithError("deliver failed");
  }
  report_child_cpu(state, before);
}
BENCHMARK(BM_DeliverProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One iteration: a poll --once waits; a send process runs to its end; the
// clock starts there and stops when the message line is read and again when
// the poll has exited. Starting the poll is not timed. `polled`: the poll
// cannot make FIFOs (a shim makes mkfifo fail with EPERM).
void BM_WakeLatency(benchmark::State& state, bool polled) {
  TempDir root;
  setup_perch(root, "waker");
  const auto env = env_for(root);
  auto poll_env = env;
  if (polled) poll_env.push_back(std::string("LD_PRELOAD=") + KIV_SHIM_NO_FIFO);
  std::vector<double> to_output;
  std::vector<double> to_exit;
  for (auto _ : state) {
    state.PauseTiming();
    BuiltKivChild poll({KIV_BINARY, "poll", "waker", "--once"}, poll_env);
    if (!poll.wait_for_stderr("LISTENING:waker", std::chrono::seconds(10))) {
      state.SkipWithError("poll did not start");
      break;
    }
    state.ResumeTiming();
    if (run_built_kiv({KIV_BINARY, "send", "waker", "sender"}, env, "wake up\n").exit_code != 0) {
      state.SkipWithError("send failed");
      break;
    }
    const auto sent = Clock::now();
    if (!poll.wait_for_stdout("__REPLY_TO__:sender\n", std::chrono::seconds(10))) {
      state.SkipWithError("poll printed nothing");
      break;
    }
    const auto printed = Clock::now();
    const auto result = poll.finish();
    const auto exited = Clock::now();
    if (result.exit_code != 0) {
      state.SkipWithError("poll failed");
      break;
    }
    to_output.push_back(micros(printed - sent));
    to_exit.push_back(micros(exited - sent));
  }
  report(state, "wake_to_output", to_output);
  report(state, "wake_to_exit", to_exit);
}
BENCHMARK_CAPTURE(BM_WakeLatency, fifo, false)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WakeLatency, polled, true)
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
