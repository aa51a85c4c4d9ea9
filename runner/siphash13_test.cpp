/*
 * Checks SipHash13 against reference outputs for messages of several lengths under two keys. It
 * also checks that input split across writes, or a word fed through write_u64, gives the same
 * result as a single write.
 */
#include "runner/siphash13.hpp"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

// Reference outputs (message of length L is the bytes 00 01 .. L-1; the hex is
// the result's bytes, least significant first).
struct Vector {
  std::size_t length;
  const char* key_00_to_0f;
  const char* key_zero;
};
// Lengths 0, 1, 7, 8, 9, 15, 16, 31, 63 and 64 cover an empty input, inputs that leave a 1- to
// 7-byte tail, and inputs that end exactly on an 8-byte block.
constexpr Vector kVectors[] = {
    {0, "dcc40f055801acab", "2c530c1562a7fbd1"},  {1, "93ca577df39bf4c9", "73e4018e1214a968"},
    {7, "4011b19b987d92d3", "5a3251c7b08a092f"},  {8, "8e9a298d11959036", "ea2ebe7ee611d4ea"},
    {9, "e43d066cb38ea425", "624312959d7f9275"},  {15, "5699512a6dd820d3", "eac991bb25b70ef3"},
    {16, "668b907d1add4fcc", "b7c5a53384187289"}, {31, "bcd1218c1fdd7023", "9bd4113144399716"},
    {63, "a8b3bbb76290199d", "5973f3e5393e5d38"}, {64, "65604a4bec9779f1", "c670c8bbd55fe075"},
};

// Writes the bytes least significant first, matching the table's layout. For example, the value
// 0x0100 gives 0001000000000000.
std::string le_hex(std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xFF);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::string message(std::size_t length) {
  std::string m;
  for (std::size_t i = 0; i < length; ++i) m += static_cast<char>(i);
  return m;
}

TEST(SipHash13, MatchesReferenceVectors) {
  // Read least significant first, these two words are the key bytes 00 to 0f, as the table's
  // column name says.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  for (const Vector& v : kVectors) {
    SipHash13 keyed(k0, k1);
    keyed.write(message(v.length));
    EXPECT_EQ(le_hex(keyed.finish()), v.key_00_to_0f) << "length " << v.length;
    SipHash13 zero(0, 0);
    zero.write(message(v.length));
    EXPECT_EQ(le_hex(zero.finish()), v.key_zero) << "length " << v.length;
  }
}

TEST(SipHash13, PiecewiseFeedingEqualsOneWrite) {
  const std::string m = message(64);
  // Splits at 0 and 63 leave an empty or a one-byte piece. At 13, the first write leaves 5 bytes
  // pending, so tail_ must carry over into the second call.
  for (std::size_t split : {0, 1, 3, 8, 13, 63}) {
    SipHash13 h(0, 0);
    h.write(std::string_view(m).substr(0, split));
    h.write(std::string_view(m).substr(split));
    EXPECT_EQ(le_hex(h.finish()), "c670c8bbd55fe075") << "split at " << split;
  }
  SipHash13 words(0, 0);
  words.write_u64(0x0706050403020100ULL);
  // 0x0706050403020100, written least significant first, is the bytes 00 to 07. That is the
  // length-8 message, so the result must match that row's zero-key output.
  EXPECT_EQ(le_hex(words.finish()), "ea2ebe7ee611d4ea");
}

}  // namespace
}  // namespace runner
