#pragma once
// Splitting one run over several machines: shard `index` of `total` runs the
// selected tests at positions index, index + total, ... of the sorted
// selection. The shard itself is read with the run settings
// (runner/cli/shard_settings.hpp).

#include <vector>

#include "runner/base/run_options.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/cli/shard_settings.hpp"

namespace runner {

// The tests of `selected` that fall to `shard`, in their given order. The
// positions count in the order of the names (ties in the given order), so
// that the assignment does not depend on how the table is stored.
std::vector<TestEntry> keep_shard(std::vector<TestEntry> selected, const Shard& shard);

}  // namespace runner
