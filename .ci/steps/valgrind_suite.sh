#!/usr/bin/env bash
# The suite against the bundled kiv with every tool run under valgrind, so
# the kiv we ship is shown free of memory errors on the paths the suite
# takes: an error makes that tool run exit with 99, which fails its test.
# The deferred-send test is left out: its 2-second wake window is not meant
# for a tool slowed down this much. A wide tool deadline keeps the slowed
# runs far from it.
# Usage: .ci/steps/valgrind_suite.sh [build-dir]   (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target native_kiv
KIVTEST_KIV_LAUNCHER="valgrind -q --error-exitcode=99" KIVTEST_TOOL_TIMEOUT=300 \
  "$build/bin/native_kiv" --skip deferred_send_does_not_wake_idle_poll
