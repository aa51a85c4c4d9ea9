# Configures, builds and runs the project in project/ with ctest, in both
# discovery modes, and checks what ctest sees and what it runs:
# - one ctest test per test, named with prefix and suffix, whatever the
#   characters of the name; the ignored test DISABLED; user properties applied;
# - every listing and every run goes through the launcher, then the emulator;
# - each test has a report file of its own;
# - ctest's verdicts follow the tests' (the failing test fails, others pass);
# - a test that has left the executable fails instead of passing having run
#   nothing;
# - PRE_TEST lists again only when the executable changed, POST_BUILD after
#   each link;
# - a listing slower than the discovery timeout fails with a clear message.
#
# Run by ctest (tests/discovery/CMakeLists.txt) with -DTABLE=, -DRENAMED_TABLE=,
# -DPROJECT_DIR=, -DKIVTEST_MODULE_DIR=, -DWORK_DIR=, -DGENERATOR=,
# -DCXX_COMPILER=, -DCXX_COMPILER_LAUNCHER= and -DCTEST_COMMAND=.

cmake_minimum_required(VERSION 3.25)

# The runs below must not inherit the settings of a CI job, ctest or Bazel
# that runs this check: shards, report files, Bazel's filter and files.
execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE environment)
string(REGEX MATCHALL "(^|\n)(TEST_|TESTBRIDGE_)[A-Za-z0-9_]*=" inherited "${environment}")
foreach(assignment IN LISTS inherited)
  string(REGEX REPLACE "^\n?(.*)=$" "\\1" name "${assignment}")
  unset(ENV{${name}})
endforeach()
foreach(name KIVTEST_TOTAL_SHARDS KIVTEST_SHARD_INDEX KIVTEST_JUNIT_FILE KIVTEST_JSON_FILE
             KIVTEST_KEEP_HOMES KIVTEST_KIV KIVTEST_KIV_LAUNCHER KIVTEST_LAUNCHER_STATUS
             KIVTEST_TRANSCRIPT
             KIVTEST_LEAKS
             KIVTEST_RETRIES KIVTEST_FLAKY_FAIL KIVTEST_STRESS KIVTEST_STRESS_FOR
             KIVTEST_STRESS_STOP KIVTEST_RECORD_ENV KIVTEST_SNAPSHOTS KIVTEST_SNAPSHOTS_UPDATE
             XML_OUTPUT_FILE GITHUB_ACTIONS)
  unset(ENV{${name}})
endforeach()

function(fail)
  string(JOIN "" message ${ARGN})
  message(FATAL_ERROR "discovery check (${current_mode}): ${message}")
endfunction()

# Runs a command; sets <prefix>_result and <prefix>_output (stdout + stderr).
function(run prefix)
  execute_process(COMMAND ${ARGN}
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  set(${prefix}_result "${result}" PARENT_SCOPE)
  set(${prefix}_output "${output}" PARENT_SCOPE)
endfunction()

function(run_ok prefix)
  run(r ${ARGN})
  if(NOT r_result STREQUAL "0")
    list(JOIN ARGN " " shown)
    fail("command failed (${r_result}): ${shown}\n${r_output}")
  endif()
  set(${prefix}_output "${r_output}" PARENT_SCOPE)
endfunction()

# Counts the lines of `text` that contain `needle`, or begin with it when it
# begins with '^' (cut by position: lines hold ';' and brackets, which lists
# would split on).
function(count_lines out text needle)
  set(anchored FALSE)
  if(needle MATCHES "^\\^(.*)$")
    set(anchored TRUE)
    set(needle "${CMAKE_MATCH_1}")
  endif()
  set(n 0)
  string(LENGTH "${text}" remaining)
  while(remaining GREATER 0)
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR rest "${end} + 1")
      string(SUBSTRING "${text}" ${rest} -1 text)
    endif()
    string(LENGTH "${text}" remaining)
    string(FIND "${line}" "${needle}" at)
    if(at EQUAL 0 OR (NOT anchored AND at GREATER 0))
      math(EXPR n "${n} + 1")
    endif()
  endwhile()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(expect_count text needle expected what)
  count_lines(n "${text}" "${needle}")
  if(NOT n EQUAL expected)
    fail("${what}: expected ${expected} lines with '${needle}', got ${n}:\n${text}")
  endif()
endfunction()

set(odd_name "odd name; [x] ]=] ]] $dollar \${var} \"quote\" \\back")

# The ctest tests as ctest reports them: sets `names` (one per line, in
# ctest's order) and, per test, checks the command and the properties.
function(check_listed_tests build_dir expected_names log)
  run_ok(show "${CTEST_COMMAND}" --test-dir "${build_dir}" --show-only=json-v1)
  set(json "${show_output}")
  string(JSON count LENGTH "${json}" tests)
  set(names "")
  set(reports "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON ctest_name GET "${json}" tests ${i} name)
    string(APPEND names "${ctest_name}\n")
    if(NOT ctest_name MATCHES "^t\\.(.*)\\.s$")
      fail("test name without prefix and suffix: ${ctest_name}")
    endif()
    set(name "${CMAKE_MATCH_1}")

    # launcher, then emulator, then the executable with the test's arguments.
    string(JSON argc LENGTH "${json}" tests ${i} command)
    set(command "")
    math(EXPR argl "${argc} - 1")
    foreach(a RANGE 3 ${argl})
      string(JSON arg GET "${json}" tests ${i} command ${a})
      string(APPEND command "${arg}|")
    endforeach()
    set(recorder "${PROJECT_DIR}/record_and_run.sh|${log}")
    set(expected "launcher|sh|${recorder}|emulator|${build_dir}/table|--exact|--test-threads|1|--|${name}|")
    if(NOT command STREQUAL expected)
      fail("command of '${ctest_name}':\n  ${command}\nexpected\n  ${expected}")
    endif()

    set(disabled FALSE)
    set(labels "")
    set(report "")
    set(fail_regex "")
    string(JSON nprops LENGTH "${json}" tests ${i} properties)
    math(EXPR plast "${nprops} - 1")
    foreach(p RANGE ${plast})
      string(JSON pname GET "${json}" tests ${i} properties ${p} name)
      if(pname STREQUAL "DISABLED")
        string(JSON disabled GET "${json}" tests ${i} properties ${p} value)
      elseif(pname STREQUAL "LABELS")
        string(JSON labels GET "${json}" tests ${i} properties ${p} value 0)
      elseif(pname STREQUAL "ENVIRONMENT_MODIFICATION")
        string(JSON report GET "${json}" tests ${i} properties ${p} value 0)
      elseif(pname STREQUAL "FAIL_REGULAR_EXPRESSION")
        string(JSON fail_regex GET "${json}" tests ${i} properties ${p} value 0)
      endif()
    endforeach()
    if(disabled AND NOT name STREQUAL "gamma_ignored")
      fail("'${ctest_name}' is DISABLED")
    elseif(NOT disabled AND name STREQUAL "gamma_ignored")
      fail("'${ctest_name}' is not DISABLED")
    endif()
    if(NOT labels STREQUAL "discovered")
      fail("LABELS of '${ctest_name}' is '${labels}'")
    endif()
    if(NOT fail_regex STREQUAL "\nrunning 0 tests[\n ]")
      fail("FAIL_REGULAR_EXPRESSION of '${ctest_name}' starts with '${fail_regex}'")
    endif()
    if(NOT report MATCHES "^KIVTEST_JUNIT_FILE=set:(.*)$")
      fail("no report file for '${ctest_name}': '${report}'")
    endif()
    set(report "${CMAKE_MATCH_1}")
    get_filename_component(report_dir "${report}" DIRECTORY)
    get_filename_component(report_file "${report}" NAME)
    if(NOT report_dir STREQUAL "${build_dir}/junit")
      fail("report of '${ctest_name}' outside the JUnit folder: ${report}")
    endif()
    # Plain names keep their name; others get a hash so that none collide.
    if(ctest_name MATCHES "^[A-Za-z0-9_.-]+$")
      if(NOT report_file STREQUAL "${ctest_name}.xml")
        fail("report of '${ctest_name}' is named ${report_file}")
      endif()
    elseif(NOT report_file MATCHES "^[A-Za-z0-9_.-]+-[0-9a-f]+\\.xml$")
      fail("report of '${ctest_name}' is named ${report_file}")
    endif()
    string(FIND "${reports}" "\n${report_file}\n" seen)
    if(NOT seen EQUAL -1)
      fail("two tests share the report ${report_file}")
    endif()
    string(APPEND reports "\n${report_file}\n")
  endforeach()
  if(NOT names STREQUAL expected_names)
    fail("ctest tests:\n${names}expected:\n${expected_names}")
  endif()
  if(NOT IS_DIRECTORY "${build_dir}/junit")
    fail("the JUnit folder was not created")
  endif()
endfunction()

function(expect_failed build_dir expected)
  set(failed_log "${build_dir}/Testing/Temporary/LastTestsFailed.log")
  set(failed "")
  if(EXISTS "${failed_log}")
    file(READ "${failed_log}" failed)
  endif()
  string(REGEX REPLACE "(^|\n)[0-9]+:" "\\1" failed "${failed}")
  if(NOT failed STREQUAL expected)
    fail("failed ctest tests:\n${failed}expected:\n${expected}")
  endif()
endfunction()

set(expected_names
  "t.-dash_first.s\nt.alpha_passes.s\nt.beta_fails.s\nt.gamma_ignored.s\nt.${odd_name}.s\n")
string(REPLACE "alpha_passes" "alpha_renamed" renamed_names "${expected_names}")

foreach(current_mode POST_BUILD PRE_TEST)
  set(dir "${WORK_DIR}/${current_mode}")
  set(build_dir "${dir}/build")
  set(table "${dir}/table")
  set(log "${dir}/calls.log")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${TABLE}" "${table}")
  file(TOUCH "${log}")

  # Lists do not survive as -D arguments here: an initial cache sets them.
  set(recorder "sh;${PROJECT_DIR}/record_and_run.sh;${log}")
  file(WRITE "${dir}/init.cmake"
    "set(CMAKE_CROSSCOMPILING_EMULATOR [[${recorder};emulator]] CACHE STRING \"\")\n"
    "set(CMAKE_TEST_LAUNCHER [[${recorder};launcher]] CACHE STRING \"\")\n")
  run_ok(configure "${CMAKE_COMMAND}" -C "${dir}/init.cmake"
         -S "${PROJECT_DIR}" -B "${build_dir}" -G "${GENERATOR}"
         "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
         "-DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_COMPILER_LAUNCHER}"
         "-DKIVTEST_MODULE_DIR=${KIVTEST_MODULE_DIR}"
         "-DTABLE=${table}" "-DMODE=${current_mode}")
  run_ok(build "${CMAKE_COMMAND}" --build "${build_dir}")
  file(READ "${log}" calls)
  if(current_mode STREQUAL "POST_BUILD")
    expect_count("${calls}" "^emulator ${build_dir}/table --list" 2 "listings after the build")
  else()
    expect_count("${calls}" "--list" 0 "listings before ctest starts")
  endif()

  check_listed_tests("${build_dir}" "${expected_names}" "${log}")

  # ctest runs each test through launcher and emulator, the ignored one not
  # at all, and only the failing test fails.
  run(ctest "${CTEST_COMMAND}" --test-dir "${build_dir}" -j2)
  if(ctest_result STREQUAL "0")
    fail("ctest passed although beta_fails fails:\n${ctest_output}")
  endif()
  expect_failed("${build_dir}" "t.beta_fails.s\n")
  # Each test that ran wrote its own JUnit report, named after it.
  foreach(ran "t.-dash_first.s" "t.alpha_passes.s" "t.beta_fails.s")
    set(report "${build_dir}/junit/${ran}.xml")
    string(REGEX REPLACE "^t\\.(.*)\\.s$" "\\1" test_name "${ran}")
    if(NOT EXISTS "${report}")
      fail("no JUnit report ${report}")
    endif()
    file(READ "${report}" xml)
    string(FIND "${xml}" "name=\"${test_name}\"" at)
    if(at EQUAL -1 OR NOT xml MATCHES "tests=\"1\"")
      fail("the report of ${ran} is not its own:\n${xml}")
    endif()
  endforeach()
  file(GLOB reports "${build_dir}/junit/*.xml")
  list(LENGTH reports report_count)
  if(NOT report_count EQUAL 4)
    fail("expected 4 JUnit reports (the ignored test runs not), got ${report_count}: ${reports}")
  endif()
  file(READ "${log}" calls)
  expect_count("${calls}" "^launcher sh ${PROJECT_DIR}/record_and_run.sh ${log} emulator ${build_dir}/table --exact --test-threads 1 -- " 4 "runs through the launcher")
  expect_count("${calls}" "^emulator ${build_dir}/table --exact --test-threads 1 -- " 4 "runs through the emulator")
  expect_count("${calls}" "-- ${odd_name}" 2 "runs of the odd name")
  expect_count("${calls}" "-- gamma_ignored" 0 "runs of the ignored test")
  expect_count("${calls}" "^emulator ${build_dir}/table --list" 2 "listings after two ctest runs")
  expect_count("${calls}" "^launcher sh" 6 "calls through the launcher")

  # alpha_passes leaves the executable (the trampoline runs the renamed table)
  # without a relink: its ctest test must fail, not pass having run nothing.
  file(COPY_FILE "${RENAMED_TABLE}" "${table}")
  run(stale "${CTEST_COMMAND}" --test-dir "${build_dir}" -R "^t\\.alpha_passes\\.s$" --output-on-failure)
  if(stale_result STREQUAL "0")
    fail("the ctest test of a test that no longer exists passed:\n${stale_output}")
  endif()
  expect_failed("${build_dir}" "t.alpha_passes.s\n")
  file(READ "${log}" calls)
  expect_count("${calls}" "^emulator ${build_dir}/table --list" 2 "listings with an unchanged executable")

  # A changed executable is listed again.
  if(current_mode STREQUAL "POST_BUILD")
    file(REMOVE "${build_dir}/table")
    run_ok(rebuild "${CMAKE_COMMAND}" --build "${build_dir}")
  else()
    # File times must differ for ctest to see the change.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
    file(TOUCH "${build_dir}/table")
  endif()
  check_listed_tests("${build_dir}" "${renamed_names}" "${log}")
  file(READ "${log}" calls)
  expect_count("${calls}" "^emulator ${build_dir}/table --list" 4 "listings after the executable changed")
  run(renamed "${CTEST_COMMAND}" --test-dir "${build_dir}" -R "^t\\.alpha_renamed\\.s$" --output-on-failure)
  if(NOT renamed_result STREQUAL "0")
    fail("the renamed test failed:\n${renamed_output}")
  endif()
endforeach()

# A listing that outlives the discovery timeout fails the build with a
# message that says so.
set(current_mode "timeout")
set(dir "${WORK_DIR}/timeout")
file(REMOVE_RECURSE "${dir}")
run_ok(configure "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${dir}" -G "${GENERATOR}"
       "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
       "-DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_COMPILER_LAUNCHER}"
       "-DKIVTEST_MODULE_DIR=${KIVTEST_MODULE_DIR}"
       "-DTABLE=${TABLE}" -DMODE=POST_BUILD -DSLOW_TABLE=ON)
run(build "${CMAKE_COMMAND}" --build "${dir}")
if(build_result STREQUAL "0")
  fail("a listing slower than DISCOVERY_TIMEOUT did not fail the build")
endif()
if(NOT build_output MATCHES "Listing the tests of slow_table failed"
   OR NOT build_output MATCHES "timeout")
  fail("the build failed without saying that the listing timed out:\n${build_output}")
endif()

message(STATUS "discovery checks passed")
