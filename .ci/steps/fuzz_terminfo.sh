#!/usr/bin/env bash
# Fuzzes the compiled-description reader and the parameter expander for about
# a minute, starting from the descriptions installed on this machine. Any
# crash, sanitizer report, leak or hang fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
cmake --build "$build" --target fuzz_terminfo

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
n=0
for dir in /usr/share/terminfo /lib/terminfo; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    cp "$file" "$corpus/seed-$n"
  done < <(find "$dir" -type f -print0)
done
echo "seeded the corpus with $n descriptions"

mkdir -p "$build/fuzz-artifacts"
"$build/bin/fuzz_terminfo" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$corpus"
