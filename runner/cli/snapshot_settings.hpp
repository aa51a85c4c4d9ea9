#pragma once
// Behaviour snapshots: KIVTEST_SNAPSHOTS (the folder of the snapshots,
// taken as bytes, made absolute) and KIVTEST_SNAPSHOTS_UPDATE (1: accept
// what the tests did; 0: compare). Read when a run starts, after the
// stress variables: an update in a stress run marks what differed between
// the repetitions.

#include "runner/base/environment.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

// Sets the snapshot members of `settings.fixtures`; an empty value counts
// as unset. Throws SettingError ("KIVTEST_SNAPSHOTS_UPDATE is `<value>`:
// ...") for an update flag other than 0 or 1.
void read_snapshot_settings(const Environment& env, RunSettings& settings);

}  // namespace runner
