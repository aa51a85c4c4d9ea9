#pragma once
// Strict decimal parsing for option values and environment variables: the
// one number parser of the runner.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace runner {

enum class NumberError { kEmpty, kInvalidDigit, kTooLarge };

// The failure's standard description, as shown after "error: " in the
// messages about option values.
std::string_view number_error_text(NumberError error);

// The value of `text` as an unsigned 64-bit number. Digits are read from the
// left, so the first problem met decides the error ("9...9x" with an overflow
// before the "x" is kTooLarge).
// An optional leading "+", then digits only.
std::variant<std::uint64_t, NumberError> parse_u64(std::string_view text);

// A positive duration written as decimal seconds: digits, optionally a point
// and more digits ("30", "0.5"), no sign, no exponent. Digits beyond the
// nanosecond are dropped (a value that leaves nothing is not positive), and
// values above kMaxSeconds are taken as kMaxSeconds so that a deadline
// computed from them cannot overflow.
inline constexpr std::uint64_t kMaxSeconds = 1'000'000'000;  // about 31 years
std::optional<std::chrono::nanoseconds> parse_positive_seconds(std::string_view text);

}  // namespace runner
