#!/usr/bin/env bash
# Wall time of the suite split over 2 shards run side by side on this
# machine, against one unsharded run. Both shards share this machine's cores,
# so this shows the cost of splitting (the suite's fixed pauses are paid once
# per shard that holds the deferred-send test); across machines each shard
# has cores of its own.
#
# Usage: bench/suite/shard_wall_time.sh [build-dir] [runs]   (needs hyperfine)
set -euo pipefail
build=${1:-build}
runs=${2:-10}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

shard() { echo "KIVTEST_TOTAL_SHARDS=2 KIVTEST_SHARD_INDEX=$1 '$suite' >/dev/null"; }
hyperfine --warmup 1 --runs "$runs" \
  --command-name "unsharded" "'$suite' >/dev/null" \
  --command-name "2 shards side by side" "$(shard 0) & first=\$!; $(shard 1) && wait \$first" \
  --command-name "shard 0 alone" "$(shard 0)" \
  --command-name "shard 1 alone" "$(shard 1)"
