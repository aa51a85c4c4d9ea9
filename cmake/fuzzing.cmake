# libFuzzer targets (clang only). A fuzz target is built from the sources it
# exercises rather than linked against their libraries, so that the code under
# test carries the fuzzer's coverage instrumentation.
if(KIV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KIV_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# kiv_add_fuzzer(<name> <sources>...): does nothing unless KIV_FUZZ is on.
function(kiv_add_fuzzer name)
  if(NOT KIV_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
