#include "runner/cli/parse_number.hpp"

#include <limits>

namespace runner {

std::string_view number_error_text(NumberError error) {
  switch (error) {
    case NumberError::kEmpty:
      return "cannot parse integer from empty string";
    case NumberError::kInvalidDigit:
      return "invalid digit found in string";
    case NumberError::kTooLarge:
      return "number too large to fit in target type";
  }
  return "invalid number";
}

std::variant<std::uint64_t, NumberError> parse_u64(std::string_view text) {
  if (text.empty()) return NumberError::kEmpty;
  if (text.front() == '+') {
    text.remove_prefix(1);
    // A sign with nothing after it is a bad digit, not an empty number.
    if (text.empty()) return NumberError::kInvalidDigit;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return NumberError::kInvalidDigit;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return NumberError::kTooLarge;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace runner
