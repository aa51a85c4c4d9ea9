#pragma once
// Retries of failed tests: KIVTEST_RETRIES (how many more times a failed
// test runs) and KIVTEST_FLAKY_FAIL (whether a test that passed only on a
// later try fails the run). Read when a run starts.

#include <cstddef>

#include "runner/base/environment.hpp"

namespace runner {

struct RetrySettings {
  std::size_t retries = 0;
  bool flaky_fails = false;
};

// The most retries a run accepts.
inline constexpr std::size_t kMaxRetries = 100;

// Reads both variables; an empty value counts as unset. KIVTEST_RETRIES is
// digits only, 0 to kMaxRetries; KIVTEST_FLAKY_FAIL is 1 or 0. Throws
// SettingError ("KIVTEST_RETRIES is `<value>`: <reason>") for anything else.
RetrySettings retry_settings_from(const Environment& env);

}  // namespace runner
