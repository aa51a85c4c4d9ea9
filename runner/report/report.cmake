# Report writers: console (pretty, terse), JSON, JUnit, log lines.
add_library(runner_report STATIC
  runner/report/console_common.cpp
  runner/report/json_escape.cpp
  runner/report/json_writer.cpp
  runner/report/junit_writer.cpp
  runner/report/log_lines.cpp
  runner/report/make_writer.cpp
  runner/report/number_text.cpp
  runner/report/pretty_writer.cpp
  runner/report/terse_writer.cpp
  runner/report/time_text.cpp
  runner/report/xml_escape.cpp
)
target_link_libraries(runner_report PUBLIC runner_base runner_terminal)

if(KIV_BUILD_TESTS)
  add_executable(runner_report_tests
    runner/report/json_escape_test.cpp
    runner/report/json_writer_test.cpp
    runner/report/junit_writer_test.cpp
    runner/report/log_lines_test.cpp
    runner/report/make_writer_test.cpp
    runner/report/number_text_test.cpp
    runner/report/pretty_writer_test.cpp
    runner/report/terse_writer_test.cpp
    runner/report/test_support.cpp
    runner/report/time_text_test.cpp
    runner/report/xml_escape_test.cpp
  )
  target_link_libraries(runner_report_tests PRIVATE runner_report GTest::gtest_main)
  # The JUnit schemas live beside the tests so the tests need nothing from
  # outside the repository.
  target_compile_definitions(runner_report_tests PRIVATE
    KIV_REPORT_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/runner/report/testdata")
  gtest_discover_tests(runner_report_tests DISCOVERY_MODE PRE_TEST)
endif()

# Fuzz target for the escaping helpers.
kiv_add_fuzzer(fuzz_report_escape
  runner/report/fuzz_escape.cpp
  runner/report/json_escape.cpp
  runner/report/number_text.cpp
  runner/report/xml_escape.cpp
  runner/utf8.cpp
)
