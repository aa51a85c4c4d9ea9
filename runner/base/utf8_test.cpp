#include "runner/base/utf8.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

struct LossyCase {
  std::string in;
  std::string out;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},      // truncated two-byte sequence
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong encodings are two errors
      {"\xED\xA0\x80", r + r + r},          // surrogates are not UTF-8
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << "input bytes: " << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace runner
