#!/usr/bin/env bash
# Wall time of the full default native_kiv run (all 22 tests, passing) with
# KIVTEST_RETRIES=3 against the same run without retries: with every test
# passing, asking for retries should cost nothing. The two kinds of run
# alternate, the first of each round taking turns, so that a change in the
# machine's load touches both alike; the suite's ~2 s test dominates its
# time, so the medians are compared. Target: with retries <= 1.01x without.
#
# Usage: bench/suite/retries_wall_time.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/unset_runner_settings.sh"

out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Runs the suite with the given variables (none, or KIVTEST_RETRIES=...);
# prints the wall time in ms. A run with a flaky test measured its retry too.
run_ms() {
  local start end
  start=$(date +%s%N)
  env "$@" "$suite" >"$out" || { echo "run failed: $*" >&2; cat "$out" >&2; exit 1; }
  end=$(date +%s%N)
  if grep -q '^test result: .* flaky;' "$out"; then
    echo "note: a test was flaky in this run ($*): its retry is in the time" >&2
  fi
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_ms >/dev/null  # warm-up
without=()
with=()
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then
    a=$(run_ms)
    b=$(run_ms KIVTEST_RETRIES=3)
  else
    b=$(run_ms KIVTEST_RETRIES=3)
    a=$(run_ms)
  fi
  without+=("$a")
  with+=("$b")
  echo "round $i: without retries ${a} ms, KIVTEST_RETRIES=3 ${b} ms" >&2
done
a=$(printf '%s\n' "${without[@]}" | median)
b=$(printf '%s\n' "${with[@]}" | median)
awk -v a="$a" -v b="$b" -v n="$runs" 'BEGIN {
  printf "native_kiv wall time: without retries %.3f s, with KIVTEST_RETRIES=3 %.3f s (median of %d): %.3fx (target <= 1.01x)\n",
    a / 1000, b / 1000, n, b / a
}'
