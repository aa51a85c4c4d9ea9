/*
 * Checks the hand-written formatter against the C library. Each mix of flags, conversion, width,
 * precision and edge value is rebuilt as a printf pattern, and the two outputs are compared.
 * Strings are checked against a small fixed table.
 */
#include "runner/terminal/terminfo_format.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace runner::terminal {
namespace {

// The printf format string that `format` stands for.
std::string printf_format(const TerminfoFormat& format) {
  // Flags are written in the fixed order -+ #0, then width and precision, so each TerminfoFormat
  // maps to exactly one pattern.
  std::string text = "%";
  if (format.left) text += '-';
  if (format.plus) text += '+';
  if (format.space) text += ' ';
  if (format.alternate) text += '#';
  if (format.zero) text += '0';
  if (format.width > 0) text += std::to_string(format.width);
  if (format.precision) text += "." + std::to_string(*format.precision);
  text += format.conversion;
  return text;
}

// The argument is passed as int for d and unsigned for o, x and X, because printf needs the type
// to match the conversion.
std::string c_printf(const std::string& format, std::int32_t value, char conversion) {
  char buffer[256];
  if (conversion == 'd') {
    std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(value));
  }
  return buffer;
}

// Every combination of flags, a few widths and precisions, and values at the
// edges, against the C library's printf.
TEST(TerminfoFormatTest, NumbersMatchPrintfForEveryFlagCombination) {
  const std::int32_t values[] = {0, 1, 7, 8, 255, -1, -255, INT_MAX, INT_MIN};
  const int widths[] = {0, 1, 5, 12};
  const std::optional<int> precisions[] = {std::nullopt, 0, 1, 4};
  for (const char conversion : {'d', 'o', 'x', 'X'}) {
    // The five bits select -, +, space, # and 0. With 4 conversions, 4 widths, 4 precisions and 9
    // values, that makes 18432 comparisons.
    for (int flags = 0; flags < 32; ++flags) {
      for (const int width : widths) {
        for (const auto& precision : precisions) {
          TerminfoFormat format;
          format.conversion = conversion;
          format.left = (flags & 1) != 0;
          format.plus = (flags & 2) != 0;
          format.space = (flags & 4) != 0;
          format.alternate = (flags & 8) != 0;
          // The 0 flag is set only together with a width, since TerminfoFormat records it as a
          // width written with a leading 0.
          format.zero = (flags & 16) != 0 && width > 0;
          format.width = width;
          format.precision = precision;
          const std::string pattern = printf_format(format);
          for (const std::int32_t value : values) {
            EXPECT_EQ(format_terminfo_number(format, value), c_printf(pattern, value, conversion))
                << pattern << " with " << value;
          }
        }
      }
    }
  }
}

// Includes truncation to zero characters, and a width smaller than the text, which leaves the text
// whole.
TEST(TerminfoFormatTest, StringsAreTruncatedByPrecisionAndPaddedToWidth) {
  struct Case {
    bool left;
    int width;
    std::optional<int> precision;
    std::string_view expected;
  };
  const Case cases[] = {
      {false, 0, std::nullopt, "hello"},
      {false, 8, std::nullopt, "   hello"},
      {true, 8, std::nullopt, "hello   "},
      {false, 0, 2, "he"},
      {false, 4, 2, "  he"},
      {false, 3, std::nullopt, "hello"},
      {false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TerminfoFormat format;
    format.conversion = 's';
    format.left = c.left;
    format.width = c.width;
    format.precision = c.precision;
    EXPECT_EQ(format_terminfo_string(format, "hello"), c.expected) << printf_format(format);
  }
}

}  // namespace
}  // namespace runner::terminal
