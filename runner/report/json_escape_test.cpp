#include "runner/report/json_escape.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace runner::report {
namespace {

TEST(JsonEscape, EscapesTheTableAndCopiesEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {std::string("\x08"), "\\b"},
      {"\t", "\\t"},
      {"\n", "\\n"},
      {"\f", "\\f"},
      {"\r", "\\r"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x0B", "\\u000b"},
      {"\x1B[31m", "\\u001b[31m"},
      {"\x1F", "\\u001f"},
      {"\x7F", "\\u007f"},
      {"a/b", "a/b"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"\xFF\x80", "\xFF\x80"},  // bytes above 0x7F are copied, valid or not
      {"say \"hi\"\\n\tend\n", "say \\\"hi\\\"\\\\n\\tend\\n"},
      {"C:\\tests\\native_kiv.cpp", "C:\\\\tests\\\\native_kiv.cpp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_escaped(c.in), c.out) << "input: " << ::testing::PrintToString(c.in);
  }
}

TEST(JsonEscape, EveryControlByteWithoutShortFormUsesLowerCaseHex) {
  for (int b = 0; b < 0x80; ++b) {
    const std::string in(1, static_cast<char>(b));
    const std::string out = json_escaped(in);
    const bool short_form =
        b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == '"' || b == '\\';
    if (short_form) {
      EXPECT_EQ(out.size(), 2u) << "byte " << b;
    } else if (b < 0x20 || b == 0x7F) {
      char expected[8];
      std::snprintf(expected, sizeof expected, "\\u%04x", b);
      EXPECT_EQ(out, expected) << "byte " << b;
    } else {
      EXPECT_EQ(out, in) << "byte " << b;
    }
  }
}

TEST(JsonEscape, AppendsToWhatIsThere) {
  std::string out = "{\"k\": \"";
  append_json_escaped(out, "a\"b");
  // The escaped text follows the existing prefix rather than replacing it.
  EXPECT_EQ(out, "{\"k\": \"a\\\"b");
}

}  // namespace
}  // namespace runner::report
