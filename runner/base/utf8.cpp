/*
 * sequence_length judges one sequence from its lead byte and narrows the allowed range of the
 * second byte for some leads. Validation stops at the first invalid sequence. The lossy copy
 * appends valid runs whole and one U+FFFD per maximal invalid subpart.
 */
#include "runner/base/utf8.hpp"

#include <cstddef>

namespace runner {
namespace {

// Length of the valid sequence at `i`, or 0 when the sequence is invalid; in
// that case `*bad` receives the length of its maximal invalid subpart (>= 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // The narrowed second-byte ranges reject overlong forms, surrogates and code points above
  // U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    *bad = 1;
    // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each is one invalid subpart; C0 AF
    // therefore gives two replacements.
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // A sequence cut off at the end stops here. k counts the lead plus the continuation bytes that
    // matched, so a trailing E2 82 gives bad = 2 and one replacement.
    if (i + k >= s.size()) break;
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) break;
  }
  if (k == need + 1) return need + 1;
  *bad = k;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(bytes, i, &bad);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run_start, i - run_start));
    out.append("\xEF\xBF\xBD");
    i += bad;
    run_start = i;
  }
  out.append(bytes.substr(run_start));
  return out;
}

}  // namespace runner
