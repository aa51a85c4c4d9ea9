#pragma once
// The runner's options table: what the test executable accepts on its command
// line, in the order the help text lists them.

#include <span>

#include "runner/cli/option_parser.hpp"

namespace runner {

// Every accepted option: the help order, then the options the help hides.
std::span<const OptionDecl> runner_options();

// The options the help text lists.
std::span<const OptionDecl> shown_runner_options();

}  // namespace runner
