#pragma once
// The seeded order of a shuffled run: the same seed and the same names
// always give the same order.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace runner {

// The positions of the shuffled list: element i of the result is the index,
// in `names`, of the test that goes to position i.
std::vector<std::size_t> shuffled_positions(const std::vector<std::string_view>& names,
                                            std::uint64_t seed);

// Reorders `items` by shuffled_positions() of their names.
template <typename T, typename NameOf>
void shuffle_by_name(std::vector<T>& items, std::uint64_t seed, NameOf name_of) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const T& item : items) names.push_back(name_of(item));
  const std::vector<std::size_t> positions = shuffled_positions(names, seed);
  std::vector<T> reordered;
  reordered.reserve(items.size());
  for (const std::size_t p : positions) reordered.push_back(std::move(items[p]));
  items = std::move(reordered);
}

}  // namespace runner
