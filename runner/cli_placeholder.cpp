// Replaced by the option parser and command line.
#include <stdexcept>

#include "runner/command_line.hpp"

namespace runner {

CommandLineResult parse_command_line(const std::vector<std::string>&, const Environment&,
                                     OutputSink&) {
  throw std::logic_error("command line not built yet");
}

}  // namespace runner
