#!/usr/bin/env bash
# Time from a stop signal to the end of the process: the full default
# native_kiv run gets the signal one second after its start (tests, tool runs
# and poll children are running then), and the time until it has ended by
# the signal, with its reports written, is measured. Twice: with the console
# on /dev/null, and with the console a pipe that is full and that nothing
# reads (a stalled `| less`, a stopped reader). Target: worst < 1 s for each.
#
# Usage: bench/runner/signal_to_exit.sh [build-dir] [runs] [signal]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
signal=${3:-TERM}
suite="$(cd "$build" && pwd)/bin/native_kiv"
[ -x "$suite" ] || { echo "no suite at $suite (build the native_kiv target first)" >&2; exit 1; }

python3 - "$suite" "$runs" "$signal" <<'PY'
import fcntl, os, signal, statistics, subprocess, sys, tempfile, time

suite, runs, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
signo = getattr(signal, "SIG" + name)
F_SETPIPE_SZ = 1031
env = {k: v for k, v in os.environ.items()
       if not (k.startswith("KIVTEST_") or k.startswith("TEST_") or k.startswith("TESTBRIDGE_")
               or k in ("XML_OUTPUT_FILE", "GITHUB_ACTIONS"))}


def blocked_console():
    """A one-page pipe, filled up: the runner's first write waits for ever."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    for piece in (4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1):
        try:
            while os.write(write_end, b"x" * piece) == piece:
                pass
        except BlockingIOError:
            pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def measure(console):
    times = []
    with tempfile.TemporaryDirectory() as reports:
        run_env = dict(env)
        run_env["KIVTEST_JUNIT_FILE"] = os.path.join(reports, "report.xml")
        run_env["KIVTEST_JSON_FILE"] = os.path.join(reports, "events.json")
        for i in range(runs):
            ends = blocked_console() if console == "blocked" else None
            out = ends[1] if ends else subprocess.DEVNULL
            child = subprocess.Popen([suite], env=run_env, stdout=out)
            time.sleep(1.0)
            start = time.monotonic()
            child.send_signal(signo)
            status = child.wait()
            took = time.monotonic() - start
            if ends:
                os.close(ends[0])
                os.close(ends[1])
            if status != -signo:
                sys.exit(f"{console} console, run {i + 1}: ended with {status}, not by SIG{name}")
            if not open(run_env["KIVTEST_JUNIT_FILE"]).read().endswith("</testsuites>\n"):
                sys.exit(f"{console} console, run {i + 1}: the JUnit file is not complete")
            times.append(took)
            print(f"{console} console, run {i + 1}: {took * 1000:.1f} ms", file=sys.stderr)
    print(f"signal to exit (SIG{name}, {runs} runs, console {console}): "
          f"median {statistics.median(times) * 1000:.1f} ms, "
          f"worst {max(times) * 1000:.1f} ms (target: worst < 1000 ms)")


measure("devnull")
measure("blocked")
PY
