/*
 * Keeps one shard's share of a selection: it ranks the entries by name through an index
 * permutation, marks each sorted position whose remainder by the total equals the shard index,
 * then moves the marked entries out in their original order.
 */
#include "runner/sharding.hpp"

#include <algorithm>
#include <numeric>

namespace runner {

std::vector<TestEntry> keep_shard(std::vector<TestEntry> selected, const Shard& shard) {
  std::vector<std::size_t> by_name(selected.size());
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
    return selected[a].desc.name < selected[b].desc.name;
  });
  std::vector<bool> keep(selected.size(), false);
  for (std::size_t position = 0; position < by_name.size(); ++position) {
    // For example, total 3 and index 1 keep the sorted positions 1, 4, 7, and so on.
    if (position % shard.total == shard.index) keep[by_name[position]] = true;
  }
  std::vector<TestEntry> kept;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(selected[i]));
  }
  return kept;
}

}  // namespace runner
