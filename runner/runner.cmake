# The runner's foundation (shared types, environment, output sinks, capture,
# failure raising) and the runner proper (test execution, coordination, entry).

add_library(runner_base STATIC
  runner/environment.cpp
  runner/failure_notice.cpp
  runner/output_capture.cpp
  runner/output_sink.cpp
  runner/run_tally.cpp
  runner/test_descriptor.cpp
  runner/test_failure.cpp
  runner/thread_name.cpp
  runner/utf8.cpp
)
target_include_directories(runner_base PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(runner_base PUBLIC Threads::Threads)

add_library(runner STATIC
  runner/default_threads.cpp
  runner/entry.cpp
  runner/result_channel.cpp
  runner/run_coordinator.cpp
  runner/selection.cpp
  runner/shuffle.cpp
  runner/siphash13.cpp
  runner/test_execution.cpp
  runner/worker_thread.cpp
)
target_link_libraries(runner PUBLIC runner_base runner_cli runner_report runner_terminal)

if(KIV_BUILD_TESTS)
  add_executable(runner_tests
    runner/utf8_test.cpp
    runner/output_capture_test.cpp
    runner/failure_notice_test.cpp
    runner/result_channel_test.cpp
    runner/worker_thread_test.cpp
    runner/test_execution_test.cpp
    runner/selection_test.cpp
    runner/siphash13_test.cpp
    runner/shuffle_test.cpp
    runner/default_threads_test.cpp
    runner/run_coordinator_test.cpp
    runner/entry_test.cpp
  )
  target_link_libraries(runner_tests PRIVATE runner GTest::gtest_main)
  gtest_discover_tests(runner_tests DISCOVERY_MODE PRE_TEST)
endif()
