#!/usr/bin/env bash
# Peak resident memory of native_kiv_standin (and every process it reaps)
# while the stand-in tool floods one stream without end: the run must stop
# the tool at the 16 MiB cap and stay under 64 MiB. A run against the
# correct stand-in is shown for comparison.
#
# Usage: bench/suite/flood_peak_memory.sh [build-dir]
set -euo pipefail
build=${1:-build}
suite="$(cd "$build" && pwd)/bin/native_kiv_standin"
limit_kib=$((64 * 1024))

[ -x "$suite" ] || { echo "no stand-in suite at $suite (build native_kiv_standin)" >&2; exit 1; }

status=0
for scenario in "" flood_stdout flood_stderr; do
  peak_kib=$(python3 - "$suite" "$scenario" <<'PY'
import os, resource, subprocess, sys
env = dict(os.environ, KIV_STANDIN_SCENARIO=sys.argv[2])
for name in ("KIVTEST_TOOL_TIMEOUT", "KIVTEST_NOCAPTURE", "KIVTEST_THREADS", "KIVTEST_KIV",
             "KIVTEST_KIV_LAUNCHER", "KIVTEST_LAUNCHER_STATUS", "KIVTEST_STRESS",
             "KIVTEST_STRESS_FOR"):
    env.pop(name, None)
subprocess.run([sys.argv[1], "--exact", "native_list_empty"], env=env,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)
  verdict=ok
  if [ -n "$scenario" ] && [ "$peak_kib" -ge "$limit_kib" ]; then verdict="OVER"; status=1; fi
  printf '%-14s peak RSS %6.1f MiB (limit 64 MiB for floods): %s\n' \
    "${scenario:-correct}" "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" "$verdict"
done
exit $status
