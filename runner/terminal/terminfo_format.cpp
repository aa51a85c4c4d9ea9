/*
 * Turns one parsed printf-style conversion into text without calling printf.
 * format_terminfo_number chooses the sign or base prefix and the digit string, applies precision
 * and the # flag, and passes both pieces to pad. format_terminfo_string truncates by precision and
 * uses the same pad.
 */
#include "runner/terminal/terminfo_format.hpp"

#include <cstddef>

namespace runner::terminal {
namespace {

// Digits come out lowest first and are reversed. The do-while makes zero give "0". For example,
// 255 in base 16 gives "ff".
std::string digits_of(std::uint64_t value, unsigned base, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string reversed;
  do {
    reversed.push_back(symbols[value % base]);
    value /= base;
  } while (value != 0);
  return {reversed.rbegin(), reversed.rend()};
}

// For 26 as prefix 0x and body 1a with width 6: - gives "0x1a  ", 0 gives "0x001a", and otherwise
// the result is "  0x1a". Content at or over the width is returned unchanged.
std::string pad(const TerminfoFormat& format, const std::string& prefix, const std::string& body) {
  const auto width = static_cast<std::size_t>(format.width);
  const std::size_t length = prefix.size() + body.size();
  if (length >= width) return prefix + body;
  const std::size_t fill = width - length;
  if (format.left) return prefix + body + std::string(fill, ' ');
  // Zero padding goes between the sign or base prefix and the digits, and a
  // precision turns it off, as in printf.
  if (format.zero && !format.precision && format.conversion != 's') {
    return prefix + std::string(fill, '0') + body;
  }
  return std::string(fill, ' ') + prefix + body;
}

}  // namespace

std::string format_terminfo_number(const TerminfoFormat& format, std::int32_t value) {
  std::string prefix;
  std::uint64_t magnitude = 0;
  unsigned base = 10;
  if (format.conversion == 'd') {
    // Widened to 64 bits so negating INT_MIN gives 2147483648 without overflow. A minus sign wins
    // over + and space.
    const std::int64_t wide = value;
    magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    if (wide < 0) {
      prefix = "-";
    } else if (format.plus) {
      prefix = "+";
    } else if (format.space) {
      prefix = " ";
    }
  } else {
    // o, x and X reinterpret the value as unsigned 32-bit and never get a sign, so -1 becomes
    // ffffffff.
    magnitude = static_cast<std::uint32_t>(value);
    base = format.conversion == 'o' ? 8 : 16;
  }

  std::string body = digits_of(magnitude, base, format.conversion == 'X');
  if (format.precision) {
    // Precision 0 with value 0 prints no digits, as %.0d does in printf.
    if (*format.precision == 0 && magnitude == 0) body.clear();
    const auto precision = static_cast<std::size_t>(*format.precision);
    if (body.size() < precision) body.insert(0, precision - body.size(), '0');
  }
  if (format.alternate) {
    // # adds a leading 0 to octal only if one is missing, so 8 gives 010 but 0 stays 0. Hex gets
    // 0x only for non-zero values.
    if (base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
    if (base == 16 && magnitude != 0) prefix = format.conversion == 'X' ? "0X" : "0x";
  }
  return pad(format, prefix, body);
}

std::string format_terminfo_string(const TerminfoFormat& format, std::string_view text) {
  if (format.precision && text.size() > static_cast<std::size_t>(*format.precision)) {
    text = text.substr(0, static_cast<std::size_t>(*format.precision));
  }
  return pad(format, {}, std::string(text));
}

}  // namespace runner::terminal
