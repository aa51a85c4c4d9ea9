#pragma once
// Splitting one run over several machines: shard `index` of `total` runs the
// selected tests at positions index, index + total, ... of the sorted
// selection. The variables are KIVTEST_TOTAL_SHARDS and KIVTEST_SHARD_INDEX,
// or else Bazel's TEST_TOTAL_SHARDS and TEST_SHARD_INDEX.

#include <cstdint>
#include <optional>
#include <vector>

#include "runner/base/environment.hpp"
#include "runner/base/test_descriptor.hpp"

namespace runner {

struct Shard {
  std::uint64_t total = 1;
  std::uint64_t index = 0;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// The shard that the environment asks for, or nothing when neither pair is
// set (an empty value counts as unset). The KIVTEST_ pair is in use when
// either of its variables is set, else the TEST_ pair. Throws FatalError,
// naming the variables and their values, when only one variable of the pair
// in use is set, a value is not a whole number, the total is 0 or the index
// is not below the total.
std::optional<Shard> shard_from_env(const Environment& env);

// The tests of `selected` that fall to `shard`, in their given order. The
// positions count in the order of the names (ties in the given order), so
// that the assignment does not depend on how the table is stored.
std::vector<TestEntry> keep_shard(std::vector<TestEntry> selected, const Shard& shard);

}  // namespace runner
