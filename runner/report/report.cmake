# Report writers: console (pretty, terse), JSON, JUnit, log lines.
add_library(runner_report STATIC
  runner/report/report_placeholder.cpp
)
target_link_libraries(runner_report PUBLIC runner_base runner_terminal)
