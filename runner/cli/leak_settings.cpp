/*
 * Reads the leak setting from the environment and maps it to a LeakMode, or throws a SettingError
 * that names the variable and shows its value.
 */
#include "runner/cli/leak_settings.hpp"

#include <optional>
#include <string>

#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {

LeakMode leak_mode_from(const Environment& env) {
  const std::optional<std::string> value = text_value(env, env_names::kLeaks);
  if (!value || value->empty() || *value == "report") return LeakMode::kReport;
  // Comparison is exact, so "Fail" or "fail " is refused.
  if (*value == "fail") return LeakMode::kFail;
  if (*value == "ignore") return LeakMode::kIgnore;
  throw SettingError(std::string(env_names::kLeaks) + " is `" + shown_value(*value) +
                     "`: should be report, fail or ignore");
}

}  // namespace runner
