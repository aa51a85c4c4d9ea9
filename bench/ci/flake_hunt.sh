#!/usr/bin/env bash
# Hunts flaky tests: runs the project's own tests (the unit tests, the
# runner's end-to-end tests, the fault table and kiv's) N times in a row
# while two other processes keep both cores busy. Within a round the binaries
# run side by side (the fault table in four shards), which loads the machine
# further. Prints one line per round and the output of every failing binary.
# The integration suite runs beside the rounds as one stress run
# (KIVTEST_STRESS=N: each of its tests N times, from scratch each time),
# whose report names every failed repetition and the failure rate. Fails
# when any round or the stress run failed.
#
# Usage: bench/ci/flake_hunt.sh [build-dir] [rounds]   (default: build 30;
# the build must hold the unit tests: cmake --build <build-dir>)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${2:-30}
bin="$build/bin"
units=(runner_tests runner_base_tests runner_cli_tests runner_report_tests runner_terminal_tests
       process_tests test_support_tests kiv_record_tests kiv_fixtures_tests)
for exe in runner_e2e_tests fault_table_test kiv_tests native_kiv "${units[@]}"; do
  [ -x "$bin/$exe" ] || { echo "flake_hunt: $bin/$exe is missing; build $build first" >&2; exit 2; }
done

logs=$(mktemp -d)
busy=()
cleanup() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT

# The load: two processes that never sleep.
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  busy+=($!)
done

# name|command: what one round runs, side by side; the fault table, the
# longest, in four shards; the unit test binaries one after another.
run_units() {
  local exe
  for exe in "${units[@]}"; do "$bin/$exe" --gtest_brief=1 || return 1; done
}
jobs=(
  "units|run_units"
  "runner_e2e|$bin/runner_e2e_tests"
  "kiv|$bin/kiv_tests"
)
for shard in 0 1 2 3; do
  jobs+=("fault_table_$((shard + 1))of4|env GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX=$shard $bin/fault_table_test")
done

# The suite: one stress run through all the rounds, without retries (a
# stress run refuses them) and with the runner's other settings as given.
env -u KIVTEST_RETRIES -u KIVTEST_STRESS_FOR -u KIVTEST_STRESS_STOP KIVTEST_STRESS="$rounds" \
  "$bin/native_kiv" >"$logs/native_kiv_stress.log" 2>&1 &
stress=$!
busy+=("$stress")

failed_rounds=0
SECONDS=0
for round in $(seq 1 "$rounds"); do
  pids=()
  for job in "${jobs[@]}"; do
    name=${job%%|*}
    # shellcheck disable=SC2086  # the command is split into words on purpose
    ${job#*|} >"$logs/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  failures=()
  for entry in "${pids[@]}"; do
    wait "${entry%%:*}" || failures+=("${entry#*:}")
  done
  if [ ${#failures[@]} -eq 0 ]; then
    echo "round $round/$rounds: passed (${SECONDS}s so far)"
  else
    failed_rounds=$((failed_rounds + 1))
    echo "round $round/$rounds: FAILED in ${failures[*]}"
    for name in "${failures[@]}"; do
      echo "---- $name, round $round"
      grep -v '^\[       OK \]\|^\[ RUN      \]' "$logs/$name.log" | tail -60
    done
  fi
done
stress_status=0
wait "$stress" || stress_status=$?
busy=("${busy[@]:0:2}")
if [ "$stress_status" -ne 0 ]; then
  echo "---- native_kiv stress run (KIVTEST_STRESS=$rounds): FAILED"
  grep -v '^test .* \.\.\. ok (' "$logs/native_kiv_stress.log" | tail -80
else
  grep '^test result: ' "$logs/native_kiv_stress.log" | sed 's/^/native_kiv stress run: /'
fi
echo "flake hunt: $((rounds - failed_rounds)) of $rounds rounds passed under load in ${SECONDS}s"
[ "$failed_rounds" -eq 0 ] && [ "$stress_status" -eq 0 ]
