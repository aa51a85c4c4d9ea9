# kivtest_discover_tests: one ctest test per test of a runner executable.
#
#   kivtest_discover_tests(<target>
#     [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#     [EXTRA_ARGS arg...]
#     [PROPERTIES name value...]
#     [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#     [DISCOVERY_TIMEOUT seconds]
#     [JUNIT_OUTPUT_DIR dir])
#
# The executable's tests are listed with `--list`, and each listed test becomes
# the ctest test <prefix><name><suffix>, which runs
#   [launcher] [emulator] <executable> --exact <EXTRA_ARGS> -- <name>
# in the current binary directory. The `--` keeps names that begin with a dash
# from being read as options. Tests that `--list --ignored` shows are DISABLED.
#
# A ctest test whose test has left the executable (a stale list) fails: the
# runner then reports a run of no test, which the test's FAIL_REGULAR_EXPRESSION
# catches in every report format.
#
# DISCOVERY_MODE POST_BUILD (the default, or CMAKE_KIVTEST_DISCOVERY_MODE)
# lists right after the executable is linked; PRE_TEST lists when ctest starts,
# and again only when the executable or these settings changed.
#
# DISCOVERY_TIMEOUT (default 30 s) bounds each listing run; sanitizer and
# emulated builds start slowly.
#
# JUNIT_OUTPUT_DIR gives every test the environment variable KIVTEST_JUNIT_FILE
# naming <dir>/<file name from the ctest name>.xml, distinct for every test,
# so that parallel ctest runs never share a report file. The directory is
# created when ctest starts.
#
# The target's TEST_LAUNCHER property (or else CMAKE_TEST_LAUNCHER) and its
# CROSSCOMPILING_EMULATOR property (initialised from
# CMAKE_CROSSCOMPILING_EMULATOR) prefix both the listing and every run,
# launcher first.
#
# Settings reach the listing script through a generated file of set() commands
# whose values are bracket arguments, so no character in an argument or a
# test name is ever interpreted.

include_guard(GLOBAL)

set(_KIVTEST_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KivTestDiscoveryAddTests.cmake")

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

# Appends to `script` a set() of `var` to the list of the remaining arguments.
function(_kivtest_append_set script var)
  set(text "set(${var}")
  foreach(value IN LISTS ARGN)
    _kivtest_bracket(quoted "${value}")
    string(APPEND text " ${quoted}")
  endforeach()
  set(${script} "${${script}}${text})\n" PARENT_SCOPE)
endfunction()

function(kivtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg
    ""
    "TEST_PREFIX;TEST_SUFFIX;DISCOVERY_MODE;DISCOVERY_TIMEOUT;JUNIT_OUTPUT_DIR"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kivtest_discover_tests(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kivtest_discover_tests: no target named '${target}'")
  endif()

  set(mode "${arg_DISCOVERY_MODE}")
  if(mode STREQUAL "")
    set(mode "${CMAKE_KIVTEST_DISCOVERY_MODE}")
  endif()
  if(mode STREQUAL "")
    set(mode POST_BUILD)
  endif()
  if(NOT mode MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "kivtest_discover_tests(${target}): DISCOVERY_MODE must be POST_BUILD or PRE_TEST, not '${mode}'")
  endif()

  set(timeout "${arg_DISCOVERY_TIMEOUT}")
  if(timeout STREQUAL "")
    set(timeout 30)
  endif()
  if(NOT timeout MATCHES "^[0-9]+(\\.[0-9]+)?$" OR timeout EQUAL 0)
    message(FATAL_ERROR "kivtest_discover_tests(${target}): DISCOVERY_TIMEOUT must be a positive number of seconds, not '${timeout}'")
  endif()

  set(junit_dir "")
  if(DEFINED arg_JUNIT_OUTPUT_DIR AND NOT arg_JUNIT_OUTPUT_DIR STREQUAL "")
    get_filename_component(junit_dir "${arg_JUNIT_OUTPUT_DIR}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  get_property(launcher_set TARGET ${target} PROPERTY TEST_LAUNCHER SET)
  if(launcher_set)
    get_property(launcher TARGET ${target} PROPERTY TEST_LAUNCHER)
  else()
    set(launcher "${CMAKE_TEST_LAUNCHER}")
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

  # Several calls for one target get files of their own.
  get_property(count TARGET ${target} PROPERTY KIVTEST_DISCOVERY_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY KIVTEST_DISCOVERY_COUNT ${count})

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config_suffix "")
  if(multi_config)
    set(config_suffix "-$<CONFIG>")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}-kivtest-${count}")
  set(params_file "${base}-params${config_suffix}.cmake")
  set(tests_file "${base}-tests${config_suffix}.cmake")

  set(params "# Generated by kivtest_discover_tests(${target}).\n")
  _kivtest_append_set(params _kivtest_target "${target}")
  _kivtest_append_set(params _kivtest_executable "$<TARGET_FILE:${target}>")
  _kivtest_append_set(params _kivtest_launcher ${launcher})
  _kivtest_append_set(params _kivtest_emulator ${emulator})
  _kivtest_append_set(params _kivtest_extra_args ${arg_EXTRA_ARGS})
  _kivtest_append_set(params _kivtest_properties ${arg_PROPERTIES})
  _kivtest_append_set(params _kivtest_prefix "${arg_TEST_PREFIX}")
  _kivtest_append_set(params _kivtest_suffix "${arg_TEST_SUFFIX}")
  _kivtest_append_set(params _kivtest_timeout "${timeout}")
  _kivtest_append_set(params _kivtest_junit_dir "${junit_dir}")
  _kivtest_append_set(params _kivtest_working_dir "${CMAKE_CURRENT_BINARY_DIR}")
  _kivtest_append_set(params _kivtest_tests_file "${tests_file}")
  file(GENERATE OUTPUT "${params_file}" CONTENT "${params}")

  # What ctest reads when it starts.
  _kivtest_bracket(q_params "${params_file}")
  _kivtest_bracket(q_tests "${tests_file}")
  _kivtest_bracket(q_script "${_KIVTEST_DISCOVERY_SCRIPT}")
  _kivtest_bracket(q_exe "$<TARGET_FILE:${target}>")
  _kivtest_bracket(q_junit "${junit_dir}")
  set(not_built "add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)")
  set(include "# Generated by kivtest_discover_tests(${target}).\n")
  if(junit_dir)
    string(APPEND include "file(MAKE_DIRECTORY ${q_junit})\n")
  endif()
  if(mode STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}" "-DKIVTEST_PARAMS=${params_file}" -P "${_KIVTEST_DISCOVERY_SCRIPT}"
      COMMENT "Listing the tests of ${target}"
      VERBATIM)
    string(APPEND include
      "if(EXISTS ${q_tests})\n"
      "  include(${q_tests})\n"
      "else()\n"
      "  ${not_built}\n"
      "endif()\n")
  else()
    string(APPEND include
      "if(EXISTS ${q_exe})\n"
      "  if(NOT EXISTS ${q_tests} OR\n"
      "     NOT ${q_tests} IS_NEWER_THAN ${q_exe} OR\n"
      "     NOT ${q_tests} IS_NEWER_THAN ${q_params})\n"
      "    set(KIVTEST_PARAMS ${q_params})\n"
      "    include(${q_script})\n"
      "  endif()\n"
      "  include(${q_tests})\n"
      "else()\n"
      "  ${not_built}\n"
      "endif()\n")
  endif()

  set(include_file "${base}-include.cmake")
  if(multi_config)
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      file(GENERATE OUTPUT "${base}-include-${config}.cmake" CONTENT "${include}"
           CONDITION $<CONFIG:${config}>)
    endforeach()
    file(WRITE "${include_file}"
         "include(\"${base}-include-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n")
  else()
    file(GENERATE OUTPUT "${base}-include-generated.cmake" CONTENT "${include}")
    file(WRITE "${include_file}" "include(\"${base}-include-generated.cmake\")\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
