#pragma once
// A stress run: KIVTEST_STRESS (how many times each selected test runs),
// KIVTEST_STRESS_FOR (for how long the selected set is repeated) and
// KIVTEST_STRESS_STOP (stop at the first failed repetition). Read when a run
// starts.

#include <cstddef>

#include "runner/base/environment.hpp"
#include "runner/base/run_options.hpp"

namespace runner {

// The most repetitions a run accepts.
inline constexpr std::size_t kMaxStressRepetitions = 100000;

// Reads the three variables; an empty value counts as unset. KIVTEST_STRESS
// is digits only, 1 to kMaxStressRepetitions; KIVTEST_STRESS_FOR a positive
// number of seconds ("3", "0.5"); KIVTEST_STRESS_STOP 1 or 0. The first two
// exclude each other, and a stress run excludes retries (`retries` is the
// KIVTEST_RETRIES already read, refused here when it is not 0). Throws
// SettingError ("KIVTEST_STRESS is `<value>`: <reason>") for anything else.
StressPlan stress_settings_from(const Environment& env, std::size_t retries);

}  // namespace runner
