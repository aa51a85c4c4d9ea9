#!/usr/bin/env bash
# Wall time of the full default native_kiv run (all 22 tests, parallel,
# against the tool it was built for), compared with the 2.0 s that the
# deferred-send test's mandated pauses take at the least.
#
# Usage: bench/suite/suite_wall_time.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
suite="$(cd "$build" && pwd)/bin/native_kiv"
floor_ms=2000
target_ratio=1.05

[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

if command -v hyperfine >/dev/null 2>&1; then
  # A folder of its own: hyperfine replaces the file it exports to.
  export_dir=$(mktemp -d)
  trap 'rm -rf "$export_dir"' EXIT
  hyperfine --warmup 1 --runs "$runs" --export-json "$export_dir/times.json" "$suite" >&2
  mean_ms=$(python3 -c 'import json,sys; print(round(json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' \
    "$export_dir/times.json")
  best_ms=$mean_ms
else
  total=0
  best_ms=
  "$suite" >/dev/null  # warm-up
  for ((i = 1; i <= runs; i++)); do
    start=$(date +%s%N)
    "$suite" >/dev/null || { echo "run $i failed" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    total=$((total + ms))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    echo "run $i: ${ms} ms" >&2
  done
  mean_ms=$((total / runs))
fi

awk -v mean="$mean_ms" -v best="$best_ms" -v floor="$floor_ms" -v target="$target_ratio" 'BEGIN {
  printf "native_kiv wall time: mean %.3f s, best %.3f s over the floor of %.1f s: %.3fx (target <= %.2fx)\n",
    mean / 1000, best / 1000, floor / 1000, mean / floor, target
}'
