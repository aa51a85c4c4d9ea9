#!/usr/bin/env bash
# Whole-process cost of the runner, against the thread it creates per test and
# against GoogleTest binaries doing the same work, measured in one run on one
# machine. Builds nothing: build the targets first, e.g.
#   cmake --build BUILD --target runner_bench_trivial runner_bench_spawn_tests \
#     gtest_bench_trivial gtest_bench_spawn_tests thread_loop
#   bench/runner/run_bench.sh BUILD [runs]
# Each program runs `runs` times (default 5); the table shows the fastest run's
# wall time and that run's CPU time (user + system).
set -euo pipefail

build=${1:?usage: run_bench.sh BUILD_DIR [runs]}
runs=${2:-5}
bin="$build/bin"
for p in runner_bench_trivial runner_bench_spawn_tests gtest_bench_trivial \
         gtest_bench_spawn_tests thread_loop; do
  [[ -x "$bin/$p" ]] || { echo "missing $bin/$p: build it first" >&2; exit 2; }
done

TIMEFORMAT='%R %U %S'
# Prints "<best wall s> <cpu s of that run>" over $runs runs of the command.
best_of() {
  local best_wall="" best_cpu=""
  for ((i = 0; i < runs; i++)); do
    local t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r wall user sys <<<"$t"
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [[ -z "$best_wall" ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall best_cpu=$cpu
    fi
  done
  echo "$best_wall $best_cpu"
}

# Keep the runner's environment settings out of the measurement.
unset KIVTEST_THREADS KIVTEST_NOCAPTURE KIVTEST_MIN_STACK KIVTEST_BACKTRACE KIVTEST_STRESS KIVTEST_STRESS_FOR

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r r1_wall r1_cpu < <(best_of "$bin/runner_bench_trivial" --test-threads 1)
read -r r2_wall r2_cpu < <(best_of "$bin/runner_bench_trivial" --test-threads 2)
read -r g_wall g_cpu < <(best_of "$bin/gtest_bench_trivial")
read -r s2_wall s2_cpu < <(best_of "$bin/runner_bench_spawn_tests" --test-threads 2)
read -r gs_wall gs_cpu < <(best_of "$bin/gtest_bench_spawn_tests")
read -r t_wall t_cpu < <(best_of "$bin/thread_loop" 10000)
# What two processors give to spawning at all: two GoogleTest processes side
# by side, 500 spawns each. Half their wall time over one's serial time is
# the lowest ratio any runner on two threads can reach on this machine.
read -r gp_wall gp_cpu < <(best_of sh -c '"$1" & "$1"; wait' pair "$bin/gtest_bench_spawn_tests")
# The figures depend on idle processors: show how busy the machine was.
echo "processors: $(nproc), load average before/after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v r1="$r1_wall" -v r1c="$r1_cpu" -v r2="$r2_wall" -v r2c="$r2_cpu" \
    -v g="$g_wall" -v gc="$g_cpu" -v s2="$s2_wall" -v s2c="$s2_cpu" \
    -v gs="$gs_wall" -v gsc="$gs_cpu" -v th="$t_wall" -v thc="$t_cpu" -v runs="$runs" \
    -v gp="$gp_wall" -v gpc="$gp_cpu" 'BEGIN {
  n = 10000; m = 500
  printf "best of %d runs, whole process, output to /dev/null\n\n", runs
  printf "%-44s %10s %10s %12s\n", "10,000 trivial tests", "wall s", "cpu s", "us/test"
  printf "%-44s %10.3f %10.3f %12.1f\n", "runner, --test-threads 1", r1, r1c, r1 / n * 1e6
  printf "%-44s %10.3f %10.3f %12.1f\n", "runner, --test-threads 2", r2, r2c, r2 / n * 1e6
  printf "%-44s %10.3f %10.3f %12.1f\n", "GoogleTest, serial", g, gc, g / n * 1e6
  printf "%-44s %10.3f %10.3f %12.1f\n", "create + join 10,000 2 MiB threads, serial", th, thc, th / n * 1e6
  printf "\n%-44s %10.2f\n", "runner serial us/test beyond the thread", (r1 - th) / n * 1e6
  printf "%-44s %10.2f  (target: under 60 us)\n", "runner serial us/test", r1 / n * 1e6
  printf "%-44s %10.2f\n\n", "runner serial / GoogleTest wall", r1 / g
  printf "%-44s %10s %10s\n", "500 tests starting /bin/true", "wall s", "cpu s"
  printf "%-44s %10.3f %10.3f\n", "runner, --test-threads 2", s2, s2c
  printf "%-44s %10.3f %10.3f\n", "GoogleTest, serial", gs, gsc
  printf "%-44s %10.3f %10.3f\n", "2 GoogleTest processes side by side (1,000)", gp, gpc
  printf "%-44s %10.2f  (target: at most 0.6)\n", "runner / GoogleTest wall", s2 / gs
  printf "%-44s %10.2f\n", "floor of this machine (side by side / 2)", gp / 2 / gs
}'
