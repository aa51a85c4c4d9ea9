# Option parser and the runner's command line.
add_library(runner_cli STATIC
  runner/cli_options.cpp
  runner/command_line.cpp
  runner/env_settings.cpp
  runner/help_text.cpp
  runner/option_parser.cpp
  runner/parse_number.cpp
)
target_link_libraries(runner_cli PUBLIC runner_base)

if(KIV_BUILD_TESTS)
  add_executable(runner_cli_tests
    runner/command_line_test.cpp
    runner/env_settings_test.cpp
    runner/help_text_test.cpp
    runner/option_parser_test.cpp
    runner/parse_number_test.cpp
  )
  target_link_libraries(runner_cli_tests PRIVATE runner_cli GTest::gtest_main)
  gtest_discover_tests(runner_cli_tests DISCOVERY_MODE PRE_TEST)
endif()

# libFuzzer target for the option parser with the runner's options table
# (clang only). Built from the sources so that the parser itself is
# instrumented for coverage.
kiv_add_fuzzer(fuzz_option_parser
  runner/fuzz_option_parser.cpp
  runner/cli_options.cpp
  runner/option_parser.cpp
)
