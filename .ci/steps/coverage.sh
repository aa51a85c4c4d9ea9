#!/usr/bin/env bash
# Builds with g++ --coverage, runs the ctest suite and prints line and branch
# coverage of the runner, the kiv tool, the suite's fixtures and the process
# library. The figures show what no test exercises; they gate nothing.
# Usage: .ci/steps/coverage.sh [build-dir]   (default build-coverage)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-coverage}
SECONDS=0

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DKIV_COVERAGE=ON \
  -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
cmake --build "$build"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" --output-on-failure
echo "coverage build and tests took ${SECONDS}s"

# One summary per folder, then one for all of them together. Throw branches
# (every call that may throw) and branches the compiler proved unreachable
# would drown the branches of the source.
folders=(runner kiv tests/fixtures process)
report() {
  gcovr --root . --object-directory "$build" --exclude-throw-branches \
    --exclude-unreachable-branches --exclude '.*_test\.cpp$' --exclude '.*/test_support/.*' \
    "$@"
}
filters=()
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  filters+=(--filter "$folder/")
  echo
  echo "---- $folder/ ----"
  report --filter "$folder/" --print-summary --txt "$build/coverage-$(echo "$folder" | tr / -).txt" |
    tail -n 2
done
echo
echo "---- together ----"
report "${filters[@]}" --print-summary --txt "$build/coverage.txt" | tail -n 2
echo "per-file figures: $build/coverage.txt"
echo "coverage step took ${SECONDS}s"
