#!/usr/bin/env bash
# How far starting child processes scales across the machine's cores at all,
# independent of any runner: the 500 GoogleTest spawn tests in one process,
# then split into two processes (GoogleTest shards) running side by side.
# The ratio of the two is the best a 2-thread runner can reach on this machine.
#   bench/runner/spawn_scaling.sh BUILD [runs]
set -euo pipefail
build=${1:?usage: spawn_scaling.sh BUILD_DIR [runs]}
runs=${2:-5}
bin="$build/bin/gtest_bench_spawn_tests"
[[ -x "$bin" ]] || { echo "missing $bin: build it first" >&2; exit 2; }

now_ns() { date +%s%N; }
one() { "$bin" >/dev/null 2>&1; }
two() {
  GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 "$bin" >/dev/null 2>&1 &
  GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 "$bin" >/dev/null 2>&1 &
  wait
}
best() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(now_ns); "$1"; end=$(now_ns)
    local ms=$(((end - start) / 1000000))
    if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
  done
  echo "$best"
}
serial=$(best one)
split=$(best two)
echo "500 x /bin/true, one process:            ${serial} ms"
echo "500 x /bin/true, two processes at once:  ${split} ms"
awk -v a="$split" -v b="$serial" 'BEGIN { printf "two processes / one process:            %.2f\n", a / b }'
