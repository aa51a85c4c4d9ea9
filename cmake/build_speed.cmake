# How the project keeps a build from scratch short on a small machine:
#
# - ccache, when it is installed, as the compiler launcher. Its folder is
#   ccache's own default (outside any clone, so it survives between clones)
#   unless CCACHE_DIR says otherwise. Objects hold no absolute path of the
#   clone (-ffile-prefix-map), so the working folder is left out of the hash;
#   the unity batches include their sources by absolute path, though, so hits
#   need the same folder (CI clones into the same place every time).
# - Unity batches (KIV_UNITY_BUILD): several sources compiled as one.
# - Precompiled headers (KIV_PRECOMPILE_HEADERS) for the unit tests:
#   GoogleTest and the heavy standard headers, parsed once for all test
#   targets instead of once per source.
# - The unit tests' own code unoptimised: optimising GoogleTest's macros
#   costs three times the compile and buys nothing. The code under test keeps
#   the build type's optimisation, since it lives in the product libraries.
#
# clang-tidy (.ci/steps/clang_tidy.sh) checks the unity batches and turns the
# precompiled headers off, since it builds nothing to read them from.

option(KIV_CCACHE "Compile through ccache when it is installed" ON)
option(KIV_PRECOMPILE_HEADERS "Precompile GoogleTest and the heavy standard headers for the unit tests" ON)

if(KIV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(KIV_CCACHE_PROGRAM ccache)
  if(KIV_CCACHE_PROGRAM)
    # One program, so that the launcher passes through to nested projects
    # (tests/discovery) as one word. Precompiled headers are safe to cache
    # with these sloppiness settings: the header's mtime is the build's own,
    # and __DATE__/__TIME__ are unused.
    set(kiv_launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(WRITE "${kiv_launcher}.in"
         "#!/bin/sh\n"
         "# Written by cmake/build_speed.cmake: compiles through ccache.\n"
         "CCACHE_NOHASHDIR=1 \\\n"
         "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \\\n"
         "  exec '${KIV_CCACHE_PROGRAM}' \"$@\"\n")
    file(COPY_FILE "${kiv_launcher}.in" "${kiv_launcher}" ONLY_IF_DIFFERENT)
    file(CHMOD "${kiv_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${kiv_launcher}")
  endif()
endif()

# Source positions in failure notices (and in debug information) are
# relative to the project root, wherever the project is built.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

# The precompiled header of every unit test: built once, in a target of its
# own, and reused by each test target (their compile options are the same;
# the macros some of them add are not used by these headers).
if(KIV_PRECOMPILE_HEADERS AND KIV_BUILD_TESTS)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kiv_test_pch.cpp "// The owner of the unit tests' precompiled header.\n")
  add_library(kiv_test_pch OBJECT ${CMAKE_CURRENT_BINARY_DIR}/kiv_test_pch.cpp)
  target_link_libraries(kiv_test_pch PRIVATE GTest::gtest)
  target_compile_options(kiv_test_pch PRIVATE -O0)
  target_precompile_headers(kiv_test_pch PRIVATE
    <gtest/gtest.h>
    <algorithm>
    <atomic>
    <chrono>
    <filesystem>
    <fstream>
    <functional>
    <map>
    <memory>
    <optional>
    <set>
    <sstream>
    <string>
    <string_view>
    <thread>
    <vector>)
endif()

# kiv_fast_test_build(<target>...): unity batches and the precompiled header
# for unit-test executables. Their helpers live in anonymous namespaces, so
# two sources of one target must not define the same helper name.
function(kiv_fast_test_build)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -O0)
    if(KIV_UNITY_BUILD)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    endif()
    if(TARGET kiv_test_pch)
      target_precompile_headers(${target} REUSE_FROM kiv_test_pch)
    endif()
  endforeach()
endfunction()
