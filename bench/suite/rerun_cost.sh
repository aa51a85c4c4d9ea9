#!/usr/bin/env bash
# What a rerun script costs beyond the test it runs: the wall time of
# `sh <test>.rerun.sh` against the suite's own `native_kiv --exact <test>`,
# both against the bundled kiv. The record is made here by a run whose tool
# fails the test (a kiv that exits 1). The two kinds of run alternate, the
# first of each round taking turns, so that a change in the machine's load
# touches both alike; medians are compared. Target: a rerun costs at most
# the suite's own time plus 50 ms.
#
# Usage: bench/suite/rerun_cost.sh [build-dir] [runs] [test]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
test=${3:-native_setup}
suite="$(cd "$build" && pwd)/bin/native_kiv"
kiv="$(cd "$build" && pwd)/bin/kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/unset_runner_settings.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$work/failing-kiv"
chmod +x "$work/failing-kiv"
if KIVTEST_KIV="$work/failing-kiv" KIVTEST_KEEP_HOMES="$work/kept" "$suite" --exact "$test" \
  >"$work/out" 2>&1; then
  echo "the test $test passed against a kiv that exits 1: no record to rerun" >&2
  exit 1
fi
rerun="$work/kept/$test.rerun.sh"
[ -f "$rerun" ] || { echo "no rerun script at $rerun" >&2; cat "$work/out" >&2; exit 1; }

# Prints the wall time in ms of the command, which must pass.
run_ms() {
  local start end
  start=$(date +%s%N)
  KIVTEST_KIV="$kiv" "$@" >"$work/out" 2>&1 || {
    echo "run failed: $*" >&2
    cat "$work/out" >&2
    exit 1
  }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_ms "$suite" --exact "$test" >/dev/null  # warm-up
run_ms sh "$rerun" >/dev/null
own=()
reran=()
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then
    a=$(run_ms "$suite" --exact "$test")
    b=$(run_ms sh "$rerun")
  else
    b=$(run_ms sh "$rerun")
    a=$(run_ms "$suite" --exact "$test")
  fi
  own+=("$a")
  reran+=("$b")
  echo "round $i: the suite ${a} ms, the rerun ${b} ms" >&2
done
a=$(printf '%s\n' "${own[@]}" | median)
b=$(printf '%s\n' "${reran[@]}" | median)
awk -v a="$a" -v b="$b" -v n="$runs" -v t="$test" 'BEGIN {
  printf "%s: the suite alone %d ms, its rerun script %d ms (median of %d): +%d ms (target <= +50 ms)\n",
    t, a, b, n, b - a
}'
