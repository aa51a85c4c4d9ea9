#!/usr/bin/env bash
# Fuzzes the other readers of outside input for half a minute each: the
# option parser, the report escaping helpers and kiv's record and message
# readers. Any crash, sanitizer report, leak or hang fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
targets=(fuzz_option_parser fuzz_report_escape fuzz_perch_record)
cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/fuzz-artifacts"
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  echo "fuzzing $target"
  "$build/bin/$target" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" "$corpus"
  rm -rf "$corpus"
done
