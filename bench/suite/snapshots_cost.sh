#!/usr/bin/env bash
# What behaviour snapshots cost: the full native_kiv run with
# KIVTEST_SNAPSHOTS (against a copy of tests/snapshots, so every test builds,
# normalises and compares its snapshot) against the same run without, runs
# taken in turns. Target: at most 1.05x.
#
# Usage: bench/suite/snapshots_cost.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-10}
suite="$(cd "$build" && pwd)/bin/native_kiv"
target_ratio=1.05
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R tests/snapshots "$work/snapshots"

# Milliseconds of one run; extra words are VAR=value pairs.
one_run() {
  local start end
  start=$(date +%s%N)
  env -u KIVTEST_SNAPSHOTS -u KIVTEST_SNAPSHOTS_UPDATE "$@" "$suite" >/dev/null 2>&1 ||
    { echo "a run failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

one_run >/dev/null  # warm-up
one_run KIVTEST_SNAPSHOTS="$work/snapshots" >/dev/null
off_total=0
on_total=0
for ((i = 1; i <= runs; i++)); do
  off=$(one_run)
  on=$(one_run KIVTEST_SNAPSHOTS="$work/snapshots")
  off_total=$((off_total + off))
  on_total=$((on_total + on))
  echo "run $i: without ${off} ms, with ${on} ms" >&2
done
awk -v off="$off_total" -v on="$on_total" -v runs="$runs" -v target="$target_ratio" 'BEGIN {
  printf "native_kiv with snapshots: mean %.3f s, without: %.3f s: %.3fx (target <= %.2fx)\n",
    on / runs / 1000, off / runs / 1000, on / off, target
}'
