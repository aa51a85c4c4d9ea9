#!/usr/bin/env bash
# Runs native_kiv under a real Bazel (Debian's bazel-bootstrap, offline) as
# the sh_test of examples/bazel in three shards, and checks Bazel's test
# protocol end to end: together the shards ran each test of the suite exactly
# once, each shard touched its shard status file, removed its premature-exit
# file and wrote its JUnit report (XML_OUTPUT_FILE).
#
# Usage: .ci/steps/bazel_shards.sh [build-dir]   (default: build; native_kiv
# and kiv are built there when missing). Bazel's output root stays in
# <build-dir>/bazel-example.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

if ! command -v bazel >/dev/null || [ ! -d /usr/share/bazel/rules/java ]; then
  echo "installing bazel-bootstrap bazel-rules-java"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    bazel-bootstrap bazel-rules-java
fi

if [ ! -x "$build/bin/native_kiv" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
  cmake --build "$build" --target native_kiv kiv
fi
native_kiv="$(cd "$build/bin" && pwd)/native_kiv"
work="$(cd "$build" && pwd)/bazel-example"

# A fresh copy of the example: Bazel's symlinks land in the copy, not in the
# source tree.
rm -rf "$work/ws"
mkdir -p "$work"
cp -R examples/bazel "$work/ws"
cd "$work/ws"

started=$SECONDS
status=0
bazel --output_user_root="$work/root" --batch \
  test //:native_kiv --test_env=NATIVE_KIV="$native_kiv" --noshow_progress || status=$?
echo "bazel test took $((SECONDS - started)) s"

logs=bazel-testlogs/native_kiv
if [ "$status" -ne 0 ]; then
  for log in "$logs"/shard_*_of_3/test.log; do
    echo "---- $log"
    grep -v 'linux-sandbox' "$log" || true
  done
  echo "bazel test failed with status $status" >&2
  exit 1
fi

fail() { echo "bazel shards: $*" >&2; exit 1; }

expected=$("$native_kiv" --list | sed -n 's/: test$//p' | sort)
[ "$(printf '%s\n' "$expected" | wc -l)" -eq 22 ] || fail "the suite does not list 22 tests"

ran=""
for shard in 1 2 3; do
  dir="$logs/shard_${shard}_of_3"
  [ -f "$dir/test.log" ] || fail "no log for shard $shard"
  names=$(sed -n 's/^test \(.*\) \.\.\. ok$/\1/p' "$dir/test.log")
  echo "shard $shard ran $(printf '%s' "$names" | grep -c . || true) tests"
  ran+="$names"$'\n'
  # The runner, not Bazel, wrote the JUnit report: it holds the shard's tests.
  grep -q '<testsuite name="test"' "$dir/test.xml" || fail "shard $shard: test.xml is not the runner's report"
  for name in $names; do
    grep -q "name=\"$name\"" "$dir/test.xml" || fail "shard $shard: $name missing from test.xml"
  done
  # Bazel removes the status file before the test: the runner touched it.
  [ -f "$dir/test.shard" ] || fail "shard $shard: the shard status file was not touched"
  [ ! -e "$dir/test.exited_prematurely" ] || fail "shard $shard: the premature-exit file was left"
done
ran=$(printf '%s' "$ran" | grep . | sort)
if [ "$ran" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$ran") || true
  fail "the shards together did not run each test exactly once (< expected, > ran)"
fi
echo "bazel shards: the 3 shards ran each of the 22 tests exactly once"
