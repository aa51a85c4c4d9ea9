#pragma once
// KIVTEST_LEAKS: what a test's end does with the processes its tool runs
// left running. "report" (the default; empty counts as unset), "fail" or
// "ignore"; any other value is refused with a SettingError.

#include "runner/base/environment.hpp"
#include "runner/base/fixture_settings.hpp"

namespace runner {

LeakMode leak_mode_from(const Environment& env);

}  // namespace runner
