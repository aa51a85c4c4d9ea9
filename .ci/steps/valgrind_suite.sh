#!/usr/bin/env bash
# The suite against the bundled kiv with every tool run under valgrind, so
# the kiv we ship is shown free of memory errors on the paths the suite
# takes: an error makes that tool run exit with 99, and a run that ends with
# the launcher's error status (read from --error-exitcode) fails its test.
# The deferred-send test is left out: its 2-second wake window is not meant
# for a tool slowed down this much. A wide tool deadline keeps the slowed
# runs far from it.
#
# Then the proof that the recipe catches what it is for: a copy of kiv with
# a use after free planted in `stop`, built here only (from a patched copy of
# kiv's sources, outside every CMake target), must fail both stop tests, the
# one that does not judge the exit status with the launcher's message.
# Usage: .ci/steps/valgrind_suite.sh [build-dir]   (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target native_kiv
launcher="valgrind -q --error-exitcode=99"
KIVTEST_KIV_LAUNCHER="$launcher" KIVTEST_TOOL_TIMEOUT=300 \
  "$build/bin/native_kiv" --skip deferred_send_does_not_wake_idle_poll

planted_dir=$(cd "$build" && pwd)/planted-kiv
rm -rf "$planted_dir"
mkdir -p "$planted_dir/src/kiv"
cp kiv/*.cpp kiv/*.hpp "$planted_dir/src/kiv/"
rm -f "$planted_dir"/src/kiv/*_test.cpp "$planted_dir"/src/kiv/fuzz_*.cpp
stop_source="$planted_dir/src/kiv/commands_perch.cpp"
awk '
  { print }
  /^int cmd_stop\(const Context& ctx, Args args\) \{$/ {
    print "  {  // planted: a read of freed memory, which valgrind must report"
    print "    int* planted = static_cast<int*>(std::malloc(sizeof(int)));"
    print "    *planted = 1;"
    print "    std::free(planted);"
    print "    if (*static_cast<volatile int*>(planted) == 42) std::fputs(\"\", stderr);"
    print "  }"
    planted = 1
  }
  END { if (!planted) exit 1 }
' "$stop_source" > "$stop_source.new" || {
  echo "valgrind_suite: cmd_stop not found in kiv/commands_perch.cpp; cannot plant the fault" >&2
  exit 1
}
{ printf '#include <cstdio>\n#include <cstdlib>\n'; cat "$stop_source.new"; } > "$stop_source"
rm "$stop_source.new"
compiler=${CXX:-c++}
command -v ccache >/dev/null && compiler="ccache $compiler"
# shellcheck disable=SC2086  # the compiler may be two words
$compiler -std=c++20 -O1 -g -w -I "$planted_dir/src" "$planted_dir"/src/kiv/*.cpp \
  -o "$planted_dir/kiv"

set +e
output=$(KIVTEST_KIV="$planted_dir/kiv" KIVTEST_KIV_LAUNCHER="$launcher" KIVTEST_TOOL_TIMEOUT=300 \
  "$build/bin/native_kiv" native_stop --test-threads 1 2>&1)
status=$?
set -e
printf '%s\n' "$output"
valgrind_path=$(command -v valgrind)
expected="the launcher reported an error: \`$valgrind_path -q --error-exitcode=99 $planted_dir/kiv stop nosuchid\` ended with exit status 99"
problems=()
[ "$status" -eq 101 ] || problems+=("the run with the planted fault ended with status $status, not 101")
grep -qxF "$expected" <<<"$output" || problems+=("native_stop_nonexistent did not fail with: $expected")
grep -qF "stop --all should exit 0" <<<"$output" || problems+=("native_stop_all did not fail with its own message")
[ "$(grep -c 'Invalid read' <<<"$output")" -ge 2 ] || problems+=("valgrind's report is not in both tests' output")
if [ "${#problems[@]}" -ne 0 ]; then
  printf 'valgrind_suite: %s\n' "${problems[@]}" >&2
  exit 1
fi
rm -rf "$planted_dir"
echo "valgrind_suite: the planted use after free in kiv stop failed both stop tests, naming the launcher's error"
