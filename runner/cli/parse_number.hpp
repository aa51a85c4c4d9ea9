#pragma once
// Strict unsigned decimal parsing for option values and environment
// variables: an optional leading "+", then digits only.

#include <cstdint>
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
std::variant<std::uint64_t, NumberError> parse_u64(std::string_view text);

}  // namespace runner
