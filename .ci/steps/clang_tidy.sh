#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every translation unit
# of the project (the fuzz targets included), on both cores. Any finding fails
# the step. Units found clean before with exactly the same input are skipped
# (clang_tidy_cached.py keeps them in a cache outside the clone).
# Usage: .ci/steps/clang_tidy.sh [build-dir]   (default build-tidy; only
# configured, nothing is built: there are no generated sources). The targets
# built in unity batches are checked batch by batch, so the standard headers
# are parsed once per batch (clang_tidy_cached.py says how); no precompiled
# headers, since nothing is built to read them from.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-tidy}
SECONDS=0

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON \
  -DKIV_UNITY_BUILD=ON -DKIV_PRECOMPILE_HEADERS=OFF -DKIV_CCACHE=OFF >/dev/null

# Every source of the project, none from a build folder (nothing generated).
status=0
python3 .ci/steps/clang_tidy_cached.py "$build" "$(nproc)" || status=$?

echo "clang-tidy took ${SECONDS}s"
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (see above); the checks are listed in .clang-tidy" >&2
  exit 1
fi
echo "clang-tidy: no findings"
