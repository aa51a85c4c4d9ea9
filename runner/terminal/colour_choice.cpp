/*
 * Decides colour from the option; only auto, which breaks out of the switch, looks at capture and
 * the terminal.
 */
#include "runner/terminal/colour_choice.hpp"

namespace runner::terminal {

bool use_colour(ColorConfig config, bool no_capture, bool stdout_is_terminal) {
  switch (config) {
    case ColorConfig::kAlways:
      return true;
    case ColorConfig::kNever:
      return false;
    case ColorConfig::kAuto:
      break;
  }
  return !no_capture && stdout_is_terminal;
}

}  // namespace runner::terminal
