#!/usr/bin/env bash
# The replay script of a failed test under the suite's limits. The stand-in
# suite's native_setup fails once against a tool that floods stdout and once
# against one that hangs, with a tool deadline of DEADLINE seconds; each
# kept replay then runs RUNS times under dash, and a hanging replay is sent
# SIGTERM. Measured:
#   - flood: wall time of the replay (target: worst < 1.2 x DEADLINE) and the
#     largest output file it held (target: < 17 MiB);
#   - hang: wall time (target: worst < DEADLINE + 3 s);
#   - SIGTERM in the middle of the hang: time to the replay's end (target:
#     worst < 1 s), with no process and no folder left;
#   - SIGINT, SIGTERM or SIGHUP at a random moment of the replay's first
#     200 ms, started by dash and by bash (20 x RUNS replays): time to its
#     end (target: worst < 1 s), ended by that signal, with no process and
#     no folder left.
#
# Usage: bench/suite/replay_limits.sh [build-dir] [runs] [deadline]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
deadline=${3:-5}
suite="$(cd "$build" && pwd)/bin/native_kiv_standin"
[ -x "$suite" ] || { echo "no stand-in suite at $suite (build native_kiv_standin)" >&2; exit 1; }

python3 - "$suite" "$runs" "$deadline" <<'PY'
import os, random, re, shutil, signal, subprocess, sys, tempfile, time

suite, runs, deadline = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
work = tempfile.mkdtemp(prefix="replay-bench.")
status = 0


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("KIVTEST_") or k.startswith("TEST_") or k.startswith("KIV_")
                   or k in ("XML_OUTPUT_FILE", "GITHUB_ACTIONS"))}
    env.update(extra)
    return env


def tagged(tag):
    """Pids whose environment carries KIV_STANDIN_TAG=tag."""
    needle = ("KIV_STANDIN_TAG=" + tag).encode() + b"\0"
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle in f.read() + b"\0":
                    found.append(int(pid))
        except OSError:
            pass
    return found


def keep_failure(scenario):
    """The replay script of native_setup failed by `scenario`."""
    root = os.path.join(work, scenario)
    homes, kept = os.path.join(root, "homes"), os.path.join(root, "kept")
    os.makedirs(homes)
    tag = f"bench-{os.getpid()}-{scenario}"
    subprocess.run([suite, "--exact", "native_setup"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL,
                   env=clean_env({"KIV_STANDIN_SCENARIO": scenario, "KIV_STANDIN_TAG": tag,
                                  "KIVTEST_TOOL_TIMEOUT": str(deadline), "TMPDIR": homes,
                                  "KIVTEST_KEEP_HOMES": kept,
                                  # The record keeps the stand-in's settings, so the
                                  # replay's tool floods or hangs as the suite's did.
                                  "KIVTEST_RECORD_ENV": "KIV_STANDIN_*"}))
    script = os.path.join(kept, "native_setup.replay.sh")
    if not os.path.exists(script):
        sys.exit(f"no replay script was kept for {scenario}")
    return script, tag


def largest_file(folder):
    largest = 0
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                largest = max(largest, os.lstat(os.path.join(root, name)).st_size)
            except OSError:
                pass
    return largest


def replay(script, tmp, watch_sizes):
    """Wall time of one replay under dash, and the largest file seen in its folder."""
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    start = time.monotonic()
    child = subprocess.Popen(["dash", script], env=clean_env({"TMPDIR": tmp}),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    largest = 0
    while child.poll() is None:
        if watch_sizes:
            largest = max(largest, largest_file(tmp))
        time.sleep(0.02)
    took = time.monotonic() - start
    return took, largest, child.returncode, os.listdir(tmp)


def check(name, worst, target, unit="s"):
    global status
    verdict = "ok" if worst < target else "OVER"
    if verdict != "ok":
        status = 1
    print(f"{name:<44} worst {worst:8.3f} {unit} (target < {target:.3f} {unit}): {verdict}")


try:
    kept = {}
    for scenario, target in (("flood_stdout", 1.2 * deadline), ("hang", deadline + 3)):
        script, tag = kept[scenario] = keep_failure(scenario)
        tmp = os.path.join(work, scenario, "replay-tmp")
        times, largest = [], 0
        for _ in range(runs):
            took, peak, code, left = replay(script, tmp, scenario == "flood_stdout")
            times.append(took)
            largest = max(largest, peak)
            if code != 1 or left or tagged(tag):
                print(f"{scenario}: status {code}, left {left}, processes {tagged(tag)}")
                status = 1
        check(f"{scenario} replay, deadline {deadline:g} s", max(times), target)
        if scenario == "flood_stdout":
            check("flood replay, largest output file", largest / 2**20, 17, "MiB")

    # SIGTERM in the middle of a hanging run: the same replay with a far deadline.
    script, tag = kept["hang"]
    with open(script) as f:
        text = re.sub(r"\ndeadline=[0-9.]+\n", "\ndeadline=600\n", f.read())
    far = script + ".far.sh"
    with open(far, "w") as f:
        f.write(text)
    tmp = os.path.join(work, "sigterm-tmp")
    times = []
    for _ in range(runs):
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        child = subprocess.Popen(["dash", far], env=clean_env({"TMPDIR": tmp}),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        give_up = time.monotonic() + 60
        while len(tagged(tag)) == 0 and time.monotonic() < give_up:
            time.sleep(0.02)
        time.sleep(0.2)  # well inside the hanging run
        start = time.monotonic()
        child.send_signal(signal.SIGTERM)
        child.wait()
        times.append(time.monotonic() - start)
        if os.listdir(tmp) or tagged(tag):
            print(f"SIGTERM: left {os.listdir(tmp)}, processes {tagged(tag)}")
            status = 1
    check("SIGTERM mid-hang to the replay's end", max(times), 1.0)

    # A stop signal at any moment: before, during and after a run's setup.
    rng = random.Random(30)
    times = []
    for i in range(20 * runs):
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        shell = ("dash", "bash")[i % 2]
        signo = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)[i % 3]
        child = subprocess.Popen([shell, far], env=clean_env({"TMPDIR": tmp}),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.2))
        start = time.monotonic()
        child.send_signal(signo)
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        times.append(time.monotonic() - start)
        # Ended by its signal: a stop it missed would let it run on.
        if child.returncode not in (128 + signo, -signo):
            print(f"{shell} {signo.name}: status {child.returncode}, not the signal's")
            status = 1
        give_up = time.monotonic() + 10
        while (os.listdir(tmp) or tagged(tag)) and time.monotonic() < give_up:
            time.sleep(0.02)
        if os.listdir(tmp) or tagged(tag):
            print(f"{shell} {signo.name}: left {os.listdir(tmp)}, processes {tagged(tag)}")
            status = 1
    check("a signal in the first 200 ms to the end", max(times), 1.0)
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
PY
