#!/usr/bin/env bash
# A stress run against a shell loop, and the memory of a long stress run.
#
# Time: KIVTEST_STRESS=N native_kiv --exact native_list_empty --test-threads 1
# against N runs of native_kiv --exact native_list_empty in a shell loop (the
# same repetitions, each paying the process start, the selection and the
# report). Target: the stress run takes <= 0.8x the loop.
#
# Memory: the peak resident size of the runner (and of the largest process
# it reaped) at KIVTEST_STRESS=10000 against KIVTEST_STRESS=100: a stress
# run keeps per test only counts and the records of its first 10 failed
# repetitions. Target: <= 1.2x.
#
# Usage: bench/suite/stress_wall_time.sh [build-dir] [repetitions] [long-repetitions]
#        (defaults: build 1000 10000)
set -euo pipefail
build=${1:-build}
reps=${2:-1000}
long_reps=${3:-10000}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/unset_runner_settings.sh"

out=$(mktemp)
trap 'rm -f "$out"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

"$suite" --exact native_list_empty >/dev/null  # warm-up

start=$(now_ms)
KIVTEST_STRESS=$reps "$suite" --exact native_list_empty --test-threads 1 >"$out" ||
  { echo "the stress run failed" >&2; cat "$out" >&2; exit 1; }
stress_ms=$(($(now_ms) - start))
grep -q "^test native_list_empty \.\.\. ok ($reps of $reps passed)$" "$out" ||
  { echo "the stress run did not report $reps repetitions" >&2; cat "$out" >&2; exit 1; }

start=$(now_ms)
for ((i = 1; i <= reps; i++)); do
  "$suite" --exact native_list_empty >/dev/null || { echo "loop run $i failed" >&2; exit 1; }
done
loop_ms=$(($(now_ms) - start))

awk -v s="$stress_ms" -v l="$loop_ms" -v n="$reps" 'BEGIN {
  printf "%d repetitions of native_list_empty: stress run %.2f s, shell loop %.2f s: %.2fx (target <= 0.8x)\n",
    n, s / 1000, l / 1000, s / l
}'

# Peak RSS in KiB of one stress run of `$1` repetitions.
peak_kib() {
  python3 - "$suite" "$1" <<'PY'
import os, resource, subprocess, sys
env = dict(os.environ, KIVTEST_STRESS=sys.argv[2])
done = subprocess.run([sys.argv[1], "--exact", "native_list_empty", "--test-threads", "1"],
                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
if done.returncode != 0:
    sys.exit("the stress run of %s repetitions failed" % sys.argv[2])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}
short_kib=$(peak_kib 100)
long_kib=$(peak_kib "$long_reps")
awk -v a="$short_kib" -v b="$long_kib" -v n="$long_reps" 'BEGIN {
  printf "peak RSS: %.1f MiB at 100 repetitions, %.1f MiB at %d: %.2fx (target <= 1.2x)\n",
    a / 1024, b / 1024, n, b / a
}'
