#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with a
// 64-bit result, fed incrementally.

#include <cstdint>
#include <string_view>

namespace runner {

class SipHash13 {
 public:
  SipHash13(std::uint64_t k0, std::uint64_t k1);
  void write(std::string_view bytes);
  //! Feeds `value` as 8 bytes, least significant first.
  void write_u64(std::uint64_t value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // pending bytes, least significant first
  unsigned tail_len_ = 0;     // 0..7
  std::uint64_t length_ = 0;  // total bytes fed
};

}  // namespace runner
