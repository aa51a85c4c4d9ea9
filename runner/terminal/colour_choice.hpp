#pragma once
// Whether the console report is coloured.

#include "runner/base/run_options.hpp"

namespace runner::terminal {

// always: on; never: off; auto: on exactly when output is captured and
// standard output is a terminal.
bool use_colour(ColorConfig config, bool no_capture, bool stdout_is_terminal);

}  // namespace runner::terminal
