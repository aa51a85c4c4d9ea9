/*
 * Parses strict unsigned decimal integers and positive decimal-second durations. Integer failures
 * are reported as a NumberError with fixed text, and parse_positive_seconds reuses parse_u64 for
 * its whole part.
 */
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
    // Checked before multiplying: value * 10 + digit fits only if value <= (kMax - digit) / 10. At
    // value 1844674407370955161, digit 5 still fits and digit 6 gives kTooLarge.
    if (value > (kMax - digit) / 10) return NumberError::kTooLarge;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::chrono::nanoseconds> parse_positive_seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // '+' is refused here even though parse_u64 accepts it, and ".5" fails because its whole part is
  // empty.
  if (whole.empty() || whole.front() == '+') return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto parsed = parse_u64(whole);
  const auto* seconds = std::get_if<std::uint64_t>(&parsed);
  if (!seconds && std::get<NumberError>(parsed) != NumberError::kTooLarge) return std::nullopt;
  // An overflowing whole part is clamped, just like any value of kMaxSeconds or more, and the
  // fraction is dropped.
  if (!seconds || *seconds >= kMaxSeconds) return std::chrono::seconds(kMaxSeconds);
  std::int64_t nanos = 0;
  // The first fraction digit is worth 10^8 ns; scale reaches 0 after nine digits, so
  // "0.0000000019" gives 1 ns.
  std::int64_t scale = 100'000'000;
  for (const char c : fraction) {
    nanos += (c - '0') * scale;
    scale /= 10;
  }
  const auto total = std::chrono::seconds(*seconds) + std::chrono::nanoseconds(nanos);
  if (total <= std::chrono::nanoseconds::zero()) return std::nullopt;
  return total;
}

}  // namespace runner
