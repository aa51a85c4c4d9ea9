# Lists the tests of a runner executable and writes the ctest script that adds
# one ctest test per test. Used by KivTestDiscovery.cmake, either as a script
# (cmake -DKIVTEST_PARAMS=<file> -P this-file, after linking) or included by
# ctest before a run; KIVTEST_PARAMS names the generated file of settings.

cmake_minimum_required(VERSION 3.25)

if(NOT KIVTEST_PARAMS)
  message(FATAL_ERROR "KivTestDiscoveryAddTests.cmake: KIVTEST_PARAMS is not set")
endif()
include("${KIVTEST_PARAMS}")

# Sets `out` to `value` as a bracket argument whose closing bracket does not
# occur in the value.
function(_kivtest_bracket out value)
  set(eq "")
  while(value MATCHES "]${eq}]" OR value MATCHES "]${eq}$")
    string(APPEND eq "=")
  endwhile()
  # A line feed right after the opening bracket is dropped: give it one more.
  set(lead "")
  if(value MATCHES "^\n")
    set(lead "\n")
  endif()
  set(${out} "[${eq}[${lead}${value}]${eq}]" PARENT_SCOPE)
endfunction()

# Sets `out` to the arguments, each as a bracket argument, separated by blanks.
function(_kivtest_bracket_all out)
  set(text "")
  foreach(value IN LISTS ARGN)
    _kivtest_bracket(quoted "${value}")
    string(APPEND text " ${quoted}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Runs the executable with `args` and sets `out` to its standard output; any
# failure (status, timeout) stops with a message that shows the command.
# TESTBRIDGE_TEST_ONLY would filter a listing, so it is cleared for the run.
function(_kivtest_list out)
  set(command ${_kivtest_launcher} ${_kivtest_emulator} "${_kivtest_executable}" ${ARGN})
  set(had_bridge_filter FALSE)
  if(DEFINED ENV{TESTBRIDGE_TEST_ONLY})
    set(had_bridge_filter TRUE)
    set(bridge_filter "$ENV{TESTBRIDGE_TEST_ONLY}")
    unset(ENV{TESTBRIDGE_TEST_ONLY})
  endif()
  execute_process(
    COMMAND ${command}
    WORKING_DIRECTORY "${_kivtest_working_dir}"
    TIMEOUT ${_kivtest_timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(had_bridge_filter)
    set(ENV{TESTBRIDGE_TEST_ONLY} "${bridge_filter}")
  endif()
  if(NOT result STREQUAL "0")
    list(JOIN command " " shown)
    message(FATAL_ERROR
      "Listing the tests of ${_kivtest_target} failed.\n"
      "  Command: ${shown}\n"
      "  Result: ${result} (discovery timeout ${_kivtest_timeout} s)\n"
      "  Output:\n${output}\n"
      "  Errors:\n${errors}\n")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Sets `out` to the names of the tests in a listing, one per line: every
# line "<name>: test". Lines are cut by position so that no character of a
# name is ever taken as a list separator.
function(_kivtest_names out listing)
  set(names "")
  string(LENGTH "${listing}" remaining)
  while(remaining GREATER 0)
    string(FIND "${listing}" "\n" end)
    if(end EQUAL -1)
      set(line "${listing}")
      set(listing "")
    else()
      string(SUBSTRING "${listing}" 0 ${end} line)
      math(EXPR rest "${end} + 1")
      string(SUBSTRING "${listing}" ${rest} -1 listing)
    endif()
    string(LENGTH "${listing}" remaining)
    string(LENGTH "${line}" length)
    if(length GREATER 6)
      math(EXPR name_length "${length} - 6")
      string(SUBSTRING "${line}" ${name_length} -1 kind)
      if(kind STREQUAL ": test")
        string(SUBSTRING "${line}" 0 ${name_length} name)
        string(APPEND names "${name}\n")
      endif()
    endif()
  endwhile()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Sets `out` to a file name for the JUnit report of ctest test `name`: the
# name itself when it is made of safe characters, otherwise its safe
# characters followed by a hash of the whole name, so that distinct tests
# never share a file.
function(_kivtest_report_file out name)
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" safe "${name}")
  string(LENGTH "${safe}" length)
  if(NOT safe STREQUAL name OR length GREATER 120 OR safe MATCHES "^\\.")
    string(SUBSTRING "${safe}" 0 100 safe)
    string(SHA256 hash "${name}")
    string(SUBSTRING "${hash}" 0 12 hash)
    set(safe "${safe}-${hash}")
  endif()
  set(${out} "${safe}.xml" PARENT_SCOPE)
endfunction()

function(_kivtest_write_tests)
  if(NOT EXISTS "${_kivtest_executable}")
    message(FATAL_ERROR "The test executable of ${_kivtest_target} does not exist: ${_kivtest_executable}")
  endif()
  _kivtest_list(listing --list)
  _kivtest_list(ignored_listing --list --ignored)
  _kivtest_names(names "${listing}")
  _kivtest_names(ignored "${ignored_listing}")
  set(ignored "\n${ignored}")

  # What a run that selected no test prints, in each report format.
  set(ran_nothing
    "\nrunning 0 tests[\n ]"
    "\"test_count\": 0[,} ]"
    "<testsuite [^>]* tests=\"0\"")
  _kivtest_bracket(q_ran_nothing "${ran_nothing}")
  _kivtest_bracket_all(q_command_head ${_kivtest_launcher} ${_kivtest_emulator}
                       "${_kivtest_executable}" --exact ${_kivtest_extra_args} --)
  _kivtest_bracket_all(q_working_dir "${_kivtest_working_dir}")
  _kivtest_bracket_all(q_user_properties ${_kivtest_properties})

  set(script "# Tests of ${_kivtest_target}, listed by kivtest_discover_tests.\n")
  string(LENGTH "${names}" remaining)
  while(remaining GREATER 0)
    string(FIND "${names}" "\n" end)
    string(SUBSTRING "${names}" 0 ${end} name)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${names}" ${rest} -1 names)
    string(LENGTH "${names}" remaining)

    set(ctest_name "${_kivtest_prefix}${name}${_kivtest_suffix}")
    _kivtest_bracket(q_ctest_name "${ctest_name}")
    _kivtest_bracket(q_name "${name}")
    string(APPEND script
      "add_test(${q_ctest_name}${q_command_head} ${q_name})\n"
      "set_tests_properties(${q_ctest_name} PROPERTIES\n"
      "  WORKING_DIRECTORY${q_working_dir}\n"
      "  FAIL_REGULAR_EXPRESSION ${q_ran_nothing})\n")
    string(FIND "${ignored}" "\n${name}\n" ignored_at)
    if(NOT ignored_at EQUAL -1)
      string(APPEND script "set_tests_properties(${q_ctest_name} PROPERTIES DISABLED TRUE)\n")
    endif()
    if(_kivtest_junit_dir)
      _kivtest_report_file(report "${ctest_name}")
      # A list-valued property: a ';' in the path must not split it.
      string(REPLACE ";" "\\;" report_path "${_kivtest_junit_dir}/${report}")
      _kivtest_bracket(q_env "KIVTEST_JUNIT_FILE=set:${report_path}")
      string(APPEND script
        "set_tests_properties(${q_ctest_name} PROPERTIES ENVIRONMENT_MODIFICATION ${q_env})\n")
    endif()
    if(_kivtest_properties)
      string(APPEND script "set_tests_properties(${q_ctest_name} PROPERTIES${q_user_properties})\n")
    endif()
  endwhile()

  # Written whole, then renamed: ctest never reads half a list.
  file(WRITE "${_kivtest_tests_file}.tmp" "${script}")
  file(RENAME "${_kivtest_tests_file}.tmp" "${_kivtest_tests_file}")
endfunction()

_kivtest_write_tests()
