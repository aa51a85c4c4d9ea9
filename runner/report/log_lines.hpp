#pragma once
// Lines of the --logfile log.

#include <string>
#include <string_view>

#include "runner/base/test_outcome.hpp"

namespace runner::report {

// "<log word> <name>[ <<time>s>]\n" for a finished test.
std::string log_line(const TestResult& result);

// "<kind> <name>\n" for a listed test.
std::string listing_log_line(std::string_view kind, std::string_view name);

}  // namespace runner::report
