# Option parser and the runner's command line.
add_library(runner_cli STATIC
  runner/cli_placeholder.cpp
)
target_link_libraries(runner_cli PUBLIC runner_base)
