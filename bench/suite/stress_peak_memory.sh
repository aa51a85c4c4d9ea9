#!/usr/bin/env bash
# The memory of a long stress run stays flat: the peak resident size of the
# runner itself (GNU time's "Maximum resident set size" of native_kiv; the
# tools it starts are far smaller) at KIVTEST_STRESS=20000 against
# KIVTEST_STRESS=100, one fast test on one thread. A stress run keeps per
# test only counts and the records of its first 10 failed repetitions, and
# forgets each home once its test removed it. Target: <= 1.05x.
#
# Usage: bench/suite/stress_peak_memory.sh [build-dir] [long-repetitions] [test]
#        (defaults: build 20000 native_list_empty; the suite against the
#        stand-in tool, native_kiv_standin, is used when native_kiv is not built)
set -euo pipefail
build=${1:-build}
long_reps=${2:-20000}
test=${3:-native_list_empty}
bin="$(cd "$build" && pwd)/bin"
suite="$bin/native_kiv"
[ -x "$suite" ] || suite="$bin/native_kiv_standin"
[ -x "$suite" ] || { echo "no suite in $bin (build the native_kiv target first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed: apt-get install time" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/unset_runner_settings.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak RSS in KiB of one stress run of `$1` repetitions; the homes go to a
# folder of the bench's own.
peak_kib() {
  mkdir -p "$work/homes"
  if ! TMPDIR="$work/homes" KIVTEST_STRESS=$1 /usr/bin/time -v -o "$work/time.$1" \
    "$suite" --exact "$test" --test-threads 1 >"$work/out.$1" 2>&1; then
    echo "the stress run of $1 repetitions failed" >&2
    tail -20 "$work/out.$1" >&2
    exit 1
  fi
  grep -q "ok ($1 of $1 passed)" "$work/out.$1" ||
    { echo "the stress run did not report $1 repetitions" >&2; tail -20 "$work/out.$1" >&2; exit 1; }
  awk -F': *' '/Maximum resident set size/ { print $2 }' "$work/time.$1"
}

start=$SECONDS
short_kib=$(peak_kib 100)
long_kib=$(peak_kib "$long_reps")
awk -v a="$short_kib" -v b="$long_kib" -v n="$long_reps" -v t="$test" -v s=$((SECONDS - start)) 'BEGIN {
  printf "%s, peak RSS of the runner: %.2f MiB at 100 repetitions, %.2f MiB at %d: %.3fx (target <= 1.05x; %d s)\n",
    t, a / 1024, b / 1024, n, b / a, s
}'
