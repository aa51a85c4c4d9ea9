#include "runner/shuffle.hpp"

#include <numeric>
#include <utility>

#include "runner/siphash13.hpp"

namespace runner {
namespace {

// Hashes the list the way a length-prefixed sequence of strings is hashed:
// the count, then per name a length-like tag 2, the bytes, a 0xFF terminator
// and a zero word.
std::uint64_t names_hash(const std::vector<std::string_view>& names) {
  SipHash13 h(0, 0);
  h.write_u64(names.size());
  for (const std::string_view name : names) {
    h.write_u64(2);
    h.write(name);
    h.write(std::string_view("\xFF", 1));
    h.write_u64(0);
  }
  return h.finish();
}

}  // namespace

std::vector<std::size_t> shuffled_positions(const std::vector<std::string_view>& names,
                                            std::uint64_t seed) {
  const std::size_t n = names.size();
  std::vector<std::size_t> positions(n);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  const std::uint64_t hash = names_hash(names);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    SipHash13 h(0, 0);
    h.write_u64(state);
    h.write_u64(hash);
    state = h.finish();
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    std::swap(positions[i], positions[j]);
  }
  return positions;
}

}  // namespace runner
