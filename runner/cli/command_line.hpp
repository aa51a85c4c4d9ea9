#pragma once
// The test executable's command line: options, checks, environment settings
// and the help text.

#include <string>
#include <variant>
#include <vector>

#include "runner/base/environment.hpp"
#include "runner/base/output_sink.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

struct HelpShown {};
struct ParseError {
  std::string message;  // without the "error: " prefix
};
using CommandLineResult = std::variant<RunOptions, HelpShown, ParseError>;

// Parses `args` (args[0] is the program name, shown by the help text). The
// help text and the `--logfile` deprecation warning are written to `out`.
// Invalid environment values that are fatal throw FatalError.
CommandLineResult parse_command_line(const std::vector<std::string>& args, const Environment& env,
                                     OutputSink& out);

}  // namespace runner
