#pragma once
// Numbers as the machine-readable reports (JSON, JUnit) write them.

#include <chrono>
#include <string>

namespace runner::report {

// The duration in seconds: whole seconds plus the remaining nanoseconds
// divided by 10^9, so that whole seconds never pick up a rounding error.
double to_seconds(std::chrono::nanoseconds duration);

// The shortest decimal text that reads back to `value`, never with an
// exponent and without a decimal point for whole numbers: 0.25, 3, 0.0000001.
std::string shortest_decimal(double value);

}  // namespace runner::report
