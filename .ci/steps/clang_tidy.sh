#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every translation unit
# of the project (the fuzz targets included). Any finding fails the step.
# Usage: .ci/steps/clang_tidy.sh [build-dir]   (default build-tidy; only
# configured, nothing is built: there are no generated sources). One
# compile command per source, so no unity batches.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build-tidy}
SECONDS=0

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON \
  -DKIV_UNITY_BUILD=OFF >/dev/null

# Every source of the project, none from a build folder (nothing generated).
files="^$root/(?!build[^/]*/).*\\.cpp\$"
set +e
run-clang-tidy-14 -p "$build" -j 2 -quiet "$files" 2>&1 |
  sed -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy-14 /d' -e '/^[0-9]* warnings\? generated\.$/d'
status=${PIPESTATUS[0]}
set -e

echo "clang-tidy took ${SECONDS}s"
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (see above); the checks are listed in .clang-tidy" >&2
  exit 1
fi
echo "clang-tidy: no findings"
