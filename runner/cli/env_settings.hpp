#pragma once
// The runner settings that come from environment variables (names in
// env_names.hpp). Invalid values that cannot be ignored throw FatalError.

#include <cstdint>
#include <optional>

#include "runner/base/environment.hpp"
#include "runner/base/time_options.hpp"

namespace runner {

// Time options with the unit, integration and doctest thresholds replaced by
// their variables ("WARN,CRITICAL" in milliseconds), read in that order.
// Throws FatalError for a value without a comma, a part that is not a number,
// or a warn time above the critical time.
TimeOptions time_options_from_env(const Environment& env, bool error_on_excess);

// Capture is off when the no-capture variable is set to anything but "0".
bool no_capture_from_env(const Environment& env);

// A stack backtrace follows failure notices when the backtrace variable is
// set to anything but "0". Read once, at the start of the process.
bool backtrace_from_env(const Environment& env);

// Shuffling is on when the shuffle variable is set to anything but "0".
bool shuffle_from_env(const Environment& env);

// The shuffle-seed variable's number, if set. Throws FatalError when it is set
// to anything but an unsigned 64-bit decimal number.
std::optional<std::uint64_t> shuffle_seed_from_env(const Environment& env);

// Bazel's test filter: set and not empty, it is one filter for a command line
// that gives none (skip filters do not count).
std::optional<std::string> bazel_filter_from_env(const Environment& env);

// Bazel's fail-fast request: exactly "1" turns fail-fast on, without
// -Z unstable-options.
bool bazel_fail_fast_from_env(const Environment& env);

}  // namespace runner
