/*
 * Implements SipHash13. The constructor mixes the two key words into four state words. write()
 * packs bytes, least significant first, into a 64-bit tail and compresses each full 8 bytes with
 * one round. finish() works on copies: it folds in the leftover tail with the low byte of the
 * total length as its top byte, then runs three more rounds. Because finish() is const, more bytes
 * can be written after it.
 */
#include "runner/siphash13.hpp"

#include <bit>

namespace runner {
namespace {

// One round of adds, rotations and xors over the four words. The pairs (v0,v1) and (v2,v3) are
// mixed side by side and then crossed.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHash13::compress(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHash13::write(std::string_view bytes) {
  length_ += bytes.size();
  for (const char c : bytes) {
    // tail_len_ is 0..7 here, so the shift is at most 56 bits. The unsigned char cast keeps bytes
    // above 0x7F from sign-extending into the higher bytes.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
}

void SipHash13::write_u64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  write(std::string_view(bytes, 8));
}

std::uint64_t SipHash13::finish() const {
  std::uint64_t v0 = v0_;
  std::uint64_t v1 = v1_;
  std::uint64_t v2 = v2_;
  std::uint64_t v3 = v3_;
  // For example, after 9 bytes fed, tail_ holds one byte and b's top byte is 9.
  const std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace runner
