#pragma once
// The shard of a run split over several machines, from KIVTEST_TOTAL_SHARDS
// and KIVTEST_SHARD_INDEX, or else Bazel's TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX. Read with the other run settings (run_settings.hpp).

#include <optional>

#include "runner/base/environment.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

// The shard that the environment asks for, or nothing when neither pair is
// set (an empty value counts as unset). The KIVTEST_ pair is in use when
// either of its variables is set, else the TEST_ pair. Throws, naming the
// variables and their values, when only one variable of the pair in use is
// set, a value is not a whole number, the total is 0 or the index is not
// below the total: SettingError for the KIVTEST_ pair (also for a value that
// is not UTF-8), FatalError for Bazel's.
std::optional<Shard> shard_from_env(const Environment& env);

}  // namespace runner
