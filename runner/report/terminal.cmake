# Terminal colour: terminfo reader and expander, console attributes, choice.

# The parsing core has no dependencies, so the fuzz target can compile it
# with its own instrumentation.
set(KIV_TERMINFO_CORE_SOURCES
  runner/report/terminfo_capability_names.cpp
  runner/report/terminfo_expand.cpp
  runner/report/terminfo_format.cpp
  runner/report/terminfo_padding.cpp
  runner/report/terminfo_reader.cpp
)

add_library(runner_terminal STATIC
  ${KIV_TERMINFO_CORE_SOURCES}
  runner/report/choose_terminal.cpp
  runner/report/colour_choice.cpp
  runner/report/console_api_posix.cpp
  runner/report/console_attr_terminal.cpp
  runner/report/terminfo_database.cpp
  runner/report/terminfo_terminal.cpp
)
target_link_libraries(runner_terminal PUBLIC runner_base)

if(KIV_BUILD_TESTS)
  add_executable(runner_terminal_tests
    runner/report/choose_terminal_test.cpp
    runner/report/colour_choice_test.cpp
    runner/report/console_attr_terminal_test.cpp
    runner/report/terminfo_database_test.cpp
    runner/report/terminfo_expand_test.cpp
    runner/report/terminfo_format_test.cpp
    runner/report/terminfo_padding_test.cpp
    runner/report/terminfo_reader_test.cpp
    runner/report/terminfo_system_test.cpp
    runner/report/terminfo_terminal_test.cpp
    runner/report/terminfo_test_support.cpp
  )
  target_link_libraries(runner_terminal_tests PRIVATE runner_terminal GTest::gtest_main)
  gtest_discover_tests(runner_terminal_tests DISCOVERY_MODE PRE_TEST)
endif()

kiv_add_fuzzer(fuzz_terminfo
  runner/report/fuzz_terminfo.cpp
  ${KIV_TERMINFO_CORE_SOURCES}
)
