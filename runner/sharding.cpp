#include "runner/sharding.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>

#include "runner/cli/env_names.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/cli/parse_number.hpp"

namespace runner {
namespace {

struct Variable {
  std::string_view name;
  std::optional<std::string> value;  // unset when empty
};

Variable read(const Environment& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (value && value->empty()) value.reset();
  return {name, std::move(value)};
}

std::string shown(const Variable& v) {
  return std::string(v.name) + "=`" + v.value.value_or("") + "`";
}

[[noreturn]] void invalid(const Variable& total, const Variable& index, std::string_view why) {
  throw FatalError("invalid test sharding: " + shown(total) + ", " + shown(index) + ": " +
                   std::string(why));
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

std::vector<TestEntry> keep_shard(std::vector<TestEntry> selected, const Shard& shard) {
  std::vector<std::size_t> by_name(selected.size());
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
    return selected[a].desc.name < selected[b].desc.name;
  });
  std::vector<bool> keep(selected.size(), false);
  for (std::size_t position = 0; position < by_name.size(); ++position) {
    if (position % shard.total == shard.index) keep[by_name[position]] = true;
  }
  std::vector<TestEntry> kept;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(selected[i]));
  }
  return kept;
}

}  // namespace runner
