#pragma once
// Durations as the console reports and the log file show them.

#include <chrono>
#include <string>

namespace runner::report {

// Seconds in fixed-point notation with `decimals` digits after the point,
// followed by "s": 5.4 ms with 3 decimals is "0.005s".
std::string fixed_seconds(std::chrono::nanoseconds duration, int decimals);

// A test's execution time: three decimals ("0.005s").
inline std::string exec_time_text(std::chrono::nanoseconds duration) {
  return fixed_seconds(duration, 3);
}

// The elapsed time of a whole run: two decimals ("3.21s").
inline std::string elapsed_text(std::chrono::nanoseconds duration) {
  return fixed_seconds(duration, 2);
}

}  // namespace runner::report
