/*
 * Turns KIVTEST_RETRIES and KIVTEST_FLAKY_FAIL, read as text, into RetrySettings. A value that
 * cannot be used throws SettingError, and its message names the variable, the shown value and what
 * the value should be.
 */
#include "runner/cli/retry_settings.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {
namespace {

// Builds "<variable> is `<value>`: <reason>". Being noreturn lets flaky_fails_from end on this
// call without a return.
[[noreturn]] void refuse(std::string_view variable, const std::string& value,
                         std::string_view reason) {
  throw SettingError(std::string(variable) + " is `" + shown_value(value) +
                     "`: " + std::string(reason));
}

std::size_t retries_from(const std::optional<std::string>& value) {
  // Unset means no retries. An empty string also gives 0, because the loop below does not run.
  if (!value) return 0;
  constexpr std::string_view kReason = "should be a whole number of retries from 0 to 100";
  // Digits only: no sign, no blank; at most three of them before the range check.
  std::size_t retries = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') refuse(env_names::kRetries, *value, kReason);
    retries = retries * 10 + static_cast<std::size_t>(c - '0');
    // The check after each digit keeps the running value at most 101, so it cannot overflow. For
    // "101" the values are 1, 10, 101, and the last is refused. For "99999999999999999999999" the
    // third digit gives 999 and is refused.
    if (retries > kMaxRetries) refuse(env_names::kRetries, *value, kReason);
  }
  return retries;
}

bool flaky_fails_from(const std::optional<std::string>& value) {
  // Only the exact texts "0" and "1" are accepted; unset means false.
  if (!value || *value == "0") return false;
  if (*value == "1") return true;
  refuse(env_names::kFlakyFail, *value,
         "should be 1 (a test that passes only on a retry fails the run) or 0");
}

}  // namespace

RetrySettings retry_settings_from(const Environment& env) {
  RetrySettings settings;
  // Retries are read first, so a bad retries value is reported before a bad flag.
  settings.retries = retries_from(text_value(env, env_names::kRetries));
  settings.flaky_fails = flaky_fails_from(text_value(env, env_names::kFlakyFail));
  return settings;
}

}  // namespace runner
