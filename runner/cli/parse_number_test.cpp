/*
 * Tests parse_u64 and number_error_text with tables of inputs. Accepted text must yield the
 * expected value, and refused text must yield the first problem met reading from the left. Each
 * error kind must map to its fixed message.
 */
#include "runner/cli/parse_number.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(ParseU64, AcceptsDigitsWithOptionalPlus) {
  // Leading zeros and a single leading plus are accepted. 18446744073709551615 is the largest
  // std::uint64_t, so it marks the upper edge.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"0", 0},
      {"4", 4},
      {"+4", 4},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"+18446744073709551615", 18446744073709551615u},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_u64(text);
    // ASSERT ends the test at once, so std::get below never sees the wrong alternative and never
    // throws std::bad_variant_access.
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(parsed)) << text;
    EXPECT_EQ(std::get<std::uint64_t>(parsed), expected) << text;
  }
}

TEST(ParseU64, RejectsWithTheFirstProblemFound) {
  // 18446744073709551616 is one past the largest value. The 21-digit case shows that a leading
  // plus does not shorten the overflow check.
  const std::pair<std::string, NumberError> cases[] = {
      {"", NumberError::kEmpty},
      {"+", NumberError::kInvalidDigit},
      {"-", NumberError::kInvalidDigit},
      {"-1", NumberError::kInvalidDigit},
      {"++1", NumberError::kInvalidDigit},
      {" 1", NumberError::kInvalidDigit},
      {"1 ", NumberError::kInvalidDigit},
      {"1_000", NumberError::kInvalidDigit},
      {"0x10", NumberError::kInvalidDigit},
      {"abc", NumberError::kInvalidDigit},
      {"\xEF\xBC\x91", NumberError::kInvalidDigit},  // a full-width digit
      {"18446744073709551616", NumberError::kTooLarge},
      {"99999999999999999999", NumberError::kTooLarge},
      {"+184467440737095516150", NumberError::kTooLarge},
      // Read from the left: the overflow comes before the bad character.
      {"99999999999999999999x", NumberError::kTooLarge},
      {"x99999999999999999999", NumberError::kInvalidDigit},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_u64(text);
    // The quotes make a leading or trailing blank in the failing input visible.
    ASSERT_TRUE(std::holds_alternative<NumberError>(parsed)) << "input: '" << text << "'";
    EXPECT_EQ(std::get<NumberError>(parsed), expected) << "input: '" << text << "'";
  }
}

TEST(ParseU64, ErrorTexts) {
  EXPECT_EQ(number_error_text(NumberError::kEmpty), "cannot parse integer from empty string");
  EXPECT_EQ(number_error_text(NumberError::kInvalidDigit), "invalid digit found in string");
  EXPECT_EQ(number_error_text(NumberError::kTooLarge), "number too large to fit in target type");
}

}  // namespace
}  // namespace runner
