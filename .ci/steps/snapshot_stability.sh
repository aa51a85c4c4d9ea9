#!/usr/bin/env bash
# The bundled kiv's snapshots in tests/snapshots hold from run to run: the
# suite repeated KIVTEST_STRESS times at 4 threads, with snapshots on,
# against a copy of the folder, must pass with no snapshot changed, written
# or left as a .snap.new. Every test takes part, the deferred-send one
# included (about 2 s a repetition; side by side at 4 threads).
#
# Usage: .ci/steps/snapshot_stability.sh [build-dir] [repetitions] [threads]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
repetitions=${2:-30}
threads=${3:-4}
suite="$build/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R tests/snapshots "$work/snapshots"

status=0
env -u KIVTEST_SNAPSHOTS_UPDATE KIVTEST_SNAPSHOTS="$work/snapshots" KIVTEST_STRESS="$repetitions" \
  "$suite" --test-threads "$threads" >"$work/output.txt" 2>&1 || status=$?

changes=$(diff -r tests/snapshots "$work/snapshots" || true)
if [ "$status" -ne 0 ] || [ -n "$changes" ]; then
  cat "$work/output.txt"
  printf '%s\n' "$changes"
  echo "snapshot stability: $repetitions repetitions at $threads threads: status $status," \
    "$(printf '%s' "$changes" | grep -c '^Only in\|^diff' || true) snapshot files changed" >&2
  exit 1
fi
echo "snapshot stability: $repetitions repetitions at $threads threads: 0 changes"
