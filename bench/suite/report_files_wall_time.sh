#!/usr/bin/env bash
# Wall time of the full default native_kiv run with both report files set
# (KIVTEST_JUNIT_FILE and KIVTEST_JSON_FILE) against the same run without
# them. Runs alternate between the two, so that a change in the machine's
# load touches both alike. Target: with files <= 1.02x without.
#
# Usage: bench/suite/report_files_wall_time.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# The runs measured here must not inherit a CI job's report variables, nor
# a stress run.
unset KIVTEST_JUNIT_FILE KIVTEST_JSON_FILE XML_OUTPUT_FILE GITHUB_ACTIONS
unset KIVTEST_STRESS KIVTEST_STRESS_FOR

run_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null || { echo "run failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

"$suite" >/dev/null  # warm-up
without=0
with=0
for ((i = 1; i <= runs; i++)); do
  a=$(run_ms "$suite")
  b=$(run_ms env KIVTEST_JUNIT_FILE="$reports/report.xml" KIVTEST_JSON_FILE="$reports/events.json" "$suite")
  without=$((without + a))
  with=$((with + b))
  echo "run $i: without ${a} ms, with ${b} ms" >&2
done
[ -s "$reports/report.xml" ] && [ -s "$reports/events.json" ] || { echo "no report files written" >&2; exit 1; }
awk -v a="$without" -v b="$with" -v n="$runs" 'BEGIN {
  printf "native_kiv wall time: without report files %.3f s, with both %.3f s (mean of %d): %.3fx (target <= 1.02x)\n",
    a / n / 1000, b / n / 1000, n, b / a
}'
