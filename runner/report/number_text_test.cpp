/*
 * Checks that shortest_decimal gives the shortest digits that read back to the same double, laid
 * out with no exponent, and that to_seconds splits whole seconds from nanoseconds so common
 * durations land exactly on their decimal doubles.
 */
#include "runner/report/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace runner::report {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ShortestDecimal, WritesShortestFormWithoutExponent) {
  struct Case {
    double in;
    std::string out;
  };
  // -0.0 becomes "0" only through the final "-0" check; 5e-324 comes out of to_chars with exponent
  // -324, so point is -323 and 323 zeros stand between "0." and the single digit 5; 1e21 and
  // 123e20 must stay as plain digits padded with zeros.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.25, "0.25"},
      {3.0, "3"},
      {2.0, "2"},
      {0.1, "0.1"},
      {0.0000001, "0.0000001"},
      {0.0054, "0.0054"},
      {1.5, "1.5"},
      {123456.789, "123456.789"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e15, "1000000000000000"},
      {1e21, "1000000000000000000000"},
      {123e20, "12300000000000000000000"},
      {-2.5, "-2.5"},
      {5e-324, "0." + std::string(323, '0') + "5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_decimal(c.in), c.out) << "value " << c.in;
  }
}

TEST(ShortestDecimal, ReadsBackToTheSameDouble) {
  const double values[] = {1e-7,
                           2.5e-9,
                           0.123456789012345678,
                           9.999999999999999e22,
                           1e300,
                           4.2e-300,
                           1234.5678,
                           std::nextafter(1.0, 2.0),
                           std::numeric_limits<double>::max()};
  for (const double v : values) {
    const std::string text = shortest_decimal(v);
    // Values at both ends of the double range must contain neither 'e' nor 'E' and must parse back
    // with strtod to exactly the same double.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(ToSeconds, AddsWholeSecondsAndNanoseconds) {
  EXPECT_EQ(to_seconds(seconds(2)), 2.0);
  EXPECT_EQ(to_seconds(milliseconds(1500)), 1.5);
  EXPECT_EQ(to_seconds(nanoseconds(100)), 1e-7);
  // 5'400'000 ns is 0 whole seconds plus 5400000 / 1e9, and the result must compare equal to the
  // literal 0.0054.
  EXPECT_EQ(to_seconds(nanoseconds(5'400'000)), 0.0054);
  EXPECT_EQ(to_seconds(nanoseconds(0)), 0.0);
  EXPECT_EQ(shortest_decimal(to_seconds(seconds(2))), "2");
  EXPECT_EQ(shortest_decimal(to_seconds(milliseconds(250))), "0.25");
  EXPECT_EQ(shortest_decimal(to_seconds(nanoseconds(100))), "0.0000001");
  EXPECT_EQ(shortest_decimal(to_seconds(seconds(86400 * 365))), "31536000");
}

}  // namespace
}  // namespace runner::report
