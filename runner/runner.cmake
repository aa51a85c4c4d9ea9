# The runner's foundation (shared types, environment, output sinks, capture,
# failure raising) and the runner proper (test execution, coordination, entry).

add_library(runner_base STATIC
  runner/environment.cpp
  runner/failure_notice.cpp
  runner/output_capture.cpp
  runner/output_sink.cpp
  runner/test_descriptor.cpp
  runner/test_failure.cpp
  runner/thread_name.cpp
  runner/utf8.cpp
)
target_include_directories(runner_base PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(runner_base PUBLIC Threads::Threads)

add_library(runner STATIC
  runner/runner_placeholder.cpp
)
target_link_libraries(runner PUBLIC runner_base runner_cli runner_report runner_terminal)

if(KIV_BUILD_TESTS)
  add_executable(runner_tests
    runner/utf8_test.cpp
  )
  target_link_libraries(runner_tests PRIVATE runner GTest::gtest_main)
  gtest_discover_tests(runner_tests DISCOVERY_MODE PRE_TEST)
endif()
