// Replaced by the terminal colour code.
#include "runner/report/colour_choice.hpp"
#include "runner/report/terminal.hpp"

namespace runner::report {

// Every environment gets a PlainTerminal on the sink, so no colour codes are written.
std::unique_ptr<Terminal> choose_terminal(OutputSink& out, const Environment&) {
  return std::make_unique<PlainTerminal>(out);
}

bool use_colour(ColorConfig config, bool no_capture, bool stdout_is_terminal) {
  switch (config) {
    case ColorConfig::kAlways:
      return true;
    case ColorConfig::kNever:
      return false;
    case ColorConfig::kAuto:
      break;
  }
  // For kAuto, colour is used only when no_capture is false and stdout is a terminal.
  return !no_capture && stdout_is_terminal;
}

}  // namespace runner::report
