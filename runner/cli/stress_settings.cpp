/*
 * Builds a StressPlan from three text variables: a repetition count, a duration and a
 * stop-at-failure flag. Count and duration may not both be set, and any stress run is refused when
 * retries are set. Each refusal is a SettingError naming the variable and its value.
 */
#include "runner/cli/stress_settings.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/parse_number.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {
namespace {

// Produces the same message form as the other settings readers: "<variable> is `<value>`:
// <reason>".
[[noreturn]] void refuse_stress(std::string_view variable, const std::string& value,
                                std::string_view reason) {
  throw SettingError(std::string(variable) + " is `" + shown_value(value) +
                     "`: " + std::string(reason));
}

// Checking after each digit keeps the running value at most ten times 100000 plus 9, so there is
// no overflow. "100001" is refused at its last digit. "0" and "000" pass the loop and are refused
// by the zero check.
std::size_t repetitions_from(const std::string& value) {
  constexpr std::string_view kReason = "should be a whole number of repetitions from 1 to 100000";
  // Digits only: no sign, no blank; the range is checked digit by digit.
  std::size_t repetitions = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') refuse_stress(env_names::kStress, value, kReason);
    repetitions = repetitions * 10 + static_cast<std::size_t>(c - '0');
    if (repetitions > kMaxStressRepetitions) refuse_stress(env_names::kStress, value, kReason);
  }
  if (repetitions == 0) refuse_stress(env_names::kStress, value, kReason);
  return repetitions;
}

}  // namespace

StressPlan stress_settings_from(const Environment& env, std::size_t retries) {
  StressPlan plan;
  const std::optional<std::string> count = text_value(env, env_names::kStress);
  const std::optional<std::string> duration = text_value(env, env_names::kStressFor);
  const std::optional<std::string> stop = text_value(env, env_names::kStressStop);
  // The count is parsed before the duration is looked at, so a bad count is reported first.
  if (count) plan.repetitions = repetitions_from(*count);
  if (duration) {
    // The duration is checked for validity before the conflict check, so a malformed duration is
    // reported as such even when a count is set.
    plan.duration = parse_positive_seconds(*duration);
    if (!plan.duration) {
      refuse_stress(env_names::kStressFor, *duration,
                    "should be a positive number of seconds such as 60 or 0.5");
    }
    // The conflict is reported against the duration variable, with its value.
    if (count) {
      refuse_stress(env_names::kStressFor, *duration,
                    "a stress run is either a number of repetitions or a duration, and " +
                        std::string(env_names::kStress) + " is set too");
    }
  }
  if (stop && *stop != "0" && *stop != "1") {
    refuse_stress(env_names::kStressStop, *stop,
                  "should be 1 (stop at the first failed repetition) or 0");
  }
  // Comparing the optional with "1" gives false when the flag is unset.
  plan.stop_at_failure = stop == "1";
  if (plan.on() && retries > 0) {
    // The message names the count variable when it is set, else the duration one. It also quotes
    // the retries number, for example "(`2`)".
    const std::string_view variable = count ? env_names::kStress : env_names::kStressFor;
    refuse_stress(variable, count ? *count : *duration,
                  "a stress run counts every failed repetition, so it takes no retries; unset " +
                      std::string(env_names::kRetries) + " (`" + std::to_string(retries) + "`)");
  }
  return plan;
}

}  // namespace runner
