#!/usr/bin/env bash
# Time from a stop signal to the end of the process: the full default
# native_kiv run gets SIGTERM one second after its start (tests, tool runs and
# poll children are running then), and the time until it has ended by the
# signal, with its reports written, is measured. Target: worst < 1 s.
#
# Usage: bench/runner/signal_to_exit.sh [build-dir] [runs] [signal]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
signal=${3:-TERM}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

python3 - "$suite" "$runs" "$signal" <<'PY'
import os, signal, statistics, subprocess, sys, tempfile, time

suite, runs, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
signo = getattr(signal, "SIG" + name)
env = {k: v for k, v in os.environ.items()
       if not (k.startswith("KIVTEST_") or k.startswith("TEST_") or k.startswith("TESTBRIDGE_")
               or k in ("XML_OUTPUT_FILE", "GITHUB_ACTIONS"))}
times = []
with tempfile.TemporaryDirectory() as reports:
    env["KIVTEST_JUNIT_FILE"] = os.path.join(reports, "report.xml")
    env["KIVTEST_JSON_FILE"] = os.path.join(reports, "events.json")
    for i in range(runs):
        child = subprocess.Popen([suite], env=env, stdout=subprocess.DEVNULL)
        time.sleep(1.0)
        start = time.monotonic()
        child.send_signal(signo)
        status = child.wait()
        took = time.monotonic() - start
        if status != -signo:
            sys.exit(f"run {i + 1}: ended with {status}, not by SIG{name}")
        times.append(took)
        print(f"run {i + 1}: {took * 1000:.1f} ms", file=sys.stderr)
    if not open(env["KIVTEST_JUNIT_FILE"]).read().endswith("</testsuites>\n"):
        sys.exit("the JUnit file of the last run is not complete")
print(f"signal to exit (SIG{name}, {runs} runs): median {statistics.median(times) * 1000:.1f} ms, "
      f"worst {max(times) * 1000:.1f} ms (target: worst < 1000 ms)")
PY
