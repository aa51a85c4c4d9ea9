/*
 * Checks the flat JSON reader and the quoter: which members come back as strings or 64-bit
 * integers and which as skipped values, which malformed inputs are refused, and that quoted text
 * reads back byte for byte.
 */
#include "kiv/json_object.hpp"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(JsonObject, ReadsStringsIntegersAndSkipsOtherMembers) {
  const auto parsed = parse_json_object(
      R"( { "s":"a\"b\\c\/d\n\t\u00e9\ud83d\ude00", "n":-42, "big":9223372036854775807,)"
      R"( "f":1.5e3, "b":true, "z":null, "arr":[1,{"x":[]}], "obj":{"k":"v"} } )");
  ASSERT_TRUE(parsed.is_ok()) << parsed.error;
  const JsonObject& object = *parsed.value;
  EXPECT_EQ(std::get<std::string>(object.at("s")), "a\"b\\c/d\n\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(std::get<std::int64_t>(object.at("n")), -42);
  // The largest int64 value must still read as an integer, while the case one above it is refused
  // below.
  EXPECT_EQ(std::get<std::int64_t>(object.at("big")), 9223372036854775807);
  for (const char* name : {"f", "b", "z", "arr", "obj"}) {
    EXPECT_TRUE(std::holds_alternative<OtherJson>(object.at(name))) << name;
  }
}

TEST(JsonObject, RejectsMalformedInput) {
  // Each case breaks one rule, for example a trailing comma, a leading zero, an unpaired
  // surrogate, a raw control byte or text after the object.
  const char* cases[] = {
      "",
      "[]",
      "{",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{\"a\":1} x",
      "{\"a\":\"unterminated}",
      "{\"a\":\"ctl\x01\"}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\udc00\"}",
      "{\"a\":\"\\ud800x\"}",
      "{\"a\":01}",
      "{\"a\":-}",
      "{\"a\":1.}",
      "{\"a\":9223372036854775808}",
      "{\"a\":tru}",
      "{a:1}",
      "{\"a\":[1 2]}",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_json_object(text).is_ok()) << text;
  }
}

// A hundred nested arrays inside one member must fail, so the reader's depth limit lies below
// that.
TEST(JsonObject, RejectsNestingBeyondTheLimit) {
  std::string deep = "{\"a\":";
  for (int i = 0; i < 100; ++i) deep += '[';
  for (int i = 0; i < 100; ++i) deep += ']';
  deep += '}';
  EXPECT_FALSE(parse_json_object(deep).is_ok());
}

TEST(JsonObject, QuoteRoundTripsThroughTheReader) {
  const std::string tricky = "q\"b\\s\n\r\t\b\f\x01\x1f end \xc3\xa9";
  const auto parsed = parse_json_object("{\"k\":" + json_quote(tricky) + "}");
  ASSERT_TRUE(parsed.is_ok()) << parsed.error;
  EXPECT_EQ(std::get<std::string>(parsed.value->at("k")), tricky);
  EXPECT_EQ(json_quote("\x01"), "\"\\u0001\"");
}

}  // namespace
}  // namespace kiv
