#!/usr/bin/env bash
# Fuzzes every reader of outside input: the compiled-terminfo reader and
# parameter expander for a minute (seeded with the descriptions installed on
# this machine), and the option parser, the report escaping helpers and kiv's
# record and message readers for half a minute each. The terminfo fuzzer runs
# on one core while the other three take turns on the other, so each fuzzer
# has a core of its own for its whole time. Any crash, sanitizer report, leak
# or hang fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
parsers=(fuzz_option_parser fuzz_report_escape fuzz_perch_record)
cmake --build "$build" --target fuzz_terminfo "${parsers[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-artifacts" "$work/terminfo"
n=0
for dir in /usr/share/terminfo /lib/terminfo; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    cp "$file" "$work/terminfo/seed-$n"
  done < <(find "$dir" -type f -print0)
done
echo "seeded the terminfo corpus with $n descriptions"

# Each fuzzer's own log, printed whole when it ends.
fuzz() {
  local target=$1 seconds=$2 corpus=$3
  shift 3
  local status=0
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" "$@" "$corpus" \
    >"$work/$target.log" 2>&1 || status=$?
  echo "---- $target (status $status)"
  cat "$work/$target.log"
  return "$status"
}

fuzz fuzz_terminfo 60 "$work/terminfo" -max_len=65536 &
terminfo=$!
status=0
for target in "${parsers[@]}"; do
  mkdir -p "$work/$target"
  fuzz "$target" 30 "$work/$target" || status=1
done
wait "$terminfo" || status=1
[ "$status" -eq 0 ] || { echo "a fuzzer found a problem (see above; inputs in $build/fuzz-artifacts)" >&2; exit 1; }
echo "fuzz: no crash, leak or hang"
