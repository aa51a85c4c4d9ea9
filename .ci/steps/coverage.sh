#!/usr/bin/env bash
# Builds with g++ --coverage, runs the ctest suite and prints line and branch
# coverage of the runner, the kiv tool, the suite's record and fixtures and
# the process library. The figures show what no test exercises; they gate nothing.
# Usage: .ci/steps/coverage.sh [build-dir]   (default build-coverage)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-coverage}
SECONDS=0

# Unity batches are fine here: gcov counts each line of each source, whichever
# object it was compiled into.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DKIV_COVERAGE=ON \
  -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
cmake --build "$build"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j4 --output-on-failure
echo "coverage build and tests took ${SECONDS}s"

# The code under test, not the tests: unit tests and test helpers are left
# out. Branches that only exceptions take (every call that may throw) and
# branches the compiler proved unreachable would drown those of the source.
folders=()
for folder in runner kiv tests/record tests/fixtures process; do
  [ -d "$folder" ] && folders+=("$folder")
done
filters=()
for folder in "${folders[@]}"; do filters+=(--filter "$folder/"); done
gcovr --root . --object-directory "$build" "${filters[@]}" \
  --exclude '.*_test\.cpp$' --exclude '.*/test_support/.*' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --json "$build/coverage.json" --txt "$build/coverage.txt" --print-summary |
  grep -E '^(lines|branches):' | sed 's/^/all together: /'

# Each folder's text report goes to a file of the build: gcovr replaces the
# file it writes, so it is never given a path outside the build.
for folder in "${folders[@]}"; do
  gcovr --add-tracefile "$build/coverage.json" --root . --filter "$folder/" --print-summary \
    --txt "$build/coverage.${folder//\//_}.txt" | grep -E '^(lines|branches):' |
    sed "s|^|$folder/: |"
done
echo "figures per file: $build/coverage.txt"
echo "coverage step took ${SECONDS}s"
