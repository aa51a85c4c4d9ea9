# Terminal colour: terminfo reader and expander, console attributes, choice.
add_library(runner_terminal STATIC
  runner/report/terminal_placeholder.cpp
)
target_link_libraries(runner_terminal PUBLIC runner_base)
