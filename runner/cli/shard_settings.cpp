#include "runner/cli/shard_settings.hpp"

#include <string>
#include <string_view>

#include "runner/base/fatal_error.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/parse_number.hpp"
#include "runner/cli/suite_values.hpp"

namespace runner {
namespace {

struct Variable {
  std::string_view name;
  std::optional<std::string> value;  // unset when empty
};

// The suite's own pair is text that must be UTF-8; Bazel's keeps the rule
// of its protocol, where a value that is not UTF-8 counts as unset.
Variable read(const Environment& env, std::string_view name) {
  if (name == env_names::kTotalShards || name == env_names::kShardIndex) {
    return {name, text_value(env, name)};
  }
  std::optional<std::string> value = env.get(name);
  if (value && value->empty()) value.reset();
  return {name, std::move(value)};
}

std::string shown(const Variable& v) {
  return std::string(v.name) + "=`" + shown_value(v.value.value_or("")) + "`";
}

// The suite's own pair is refused with one error line; Bazel's pair keeps
// the fatal form.
[[noreturn]] void invalid(const Variable& total, const Variable& index, std::string_view why) {
  const std::string message =
      "invalid test sharding: " + shown(total) + ", " + shown(index) + ": " + std::string(why);
  if (total.name == env_names::kTotalShards) throw SettingError(message);
  throw FatalError(message);
}

}  // namespace

std::optional<Shard> shard_from_env(const Environment& env) {
  Variable total = read(env, env_names::kTotalShards);
  Variable index = read(env, env_names::kShardIndex);
  if (!total.value && !index.value) {
    total = read(env, env_names::kBazelTotalShards);
    index = read(env, env_names::kBazelShardIndex);
    if (!total.value && !index.value) return std::nullopt;
  }
  if (!total.value || !index.value) invalid(total, index, "both must be set, or neither");

  const auto total_number = parse_u64(*total.value);
  const auto index_number = parse_u64(*index.value);
  if (!std::holds_alternative<std::uint64_t>(total_number) ||
      !std::holds_alternative<std::uint64_t>(index_number)) {
    invalid(total, index, "both must be whole numbers");
  }
  const Shard shard{std::get<std::uint64_t>(total_number), std::get<std::uint64_t>(index_number)};
  if (shard.total == 0) invalid(total, index, "the total must be at least 1");
  if (shard.index >= shard.total) invalid(total, index, "the index must be below the total");
  return shard;
}

}  // namespace runner
