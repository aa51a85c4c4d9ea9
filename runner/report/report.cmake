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

