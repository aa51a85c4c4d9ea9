/*
 * Turns environment variables into runner settings: the three time thresholds, the capture,
 * backtrace and shuffle switches, the shuffle seed, and Bazel's filter and fail-fast request. Each
 * reader calls Environment::get once, and an unset variable leaves the default in place. A value
 * that cannot be used throws FatalError naming the variable and its text. Numbers go through
 * parse_u64, so they follow its rules.
 */
#include "runner/cli/env_settings.hpp"

#include <string>
#include <string_view>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/parse_number.hpp"

namespace runner {
namespace {

// Thresholds of up to 2^64 - 1 ms are accepted, but nanoseconds only reach
// about 292 years; larger values saturate, which keeps "never reached".
std::chrono::nanoseconds from_millis(std::uint64_t ms) {
  // Integer division rounds down, so kMaxMs milliseconds still fit in nanoseconds;
  // 18446744073709551615 ms is above it and becomes nanoseconds::max().
  constexpr auto kMaxMs =
      static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  if (ms > kMaxMs) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

std::optional<TimeThreshold> threshold_from_env(const Environment& env, std::string_view name) {
  const std::optional<std::string> text = env.get(name);
  if (!text) return std::nullopt;
  // Only the first comma splits, so in 1,2,3 the critical part is 2,3 and fails as a number. An
  // empty value has no comma and is refused here.
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    throw FatalError("Duration variable " + std::string(name) +
                     " expected to have 2 numbers separated by comma, but got " + *text);
  }
  auto parse_part = [&](std::string_view part) {
    const auto parsed = parse_u64(part);
    if (const auto* n = std::get_if<std::uint64_t>(&parsed)) return *n;
    throw FatalError("Duration value in variable " + std::string(name) +
                     " is expected to be a number, but got " + std::string(part));
  };
  const std::string_view all = *text;
  // Warn is parsed before critical, so when both parts are bad the error names the first; equal
  // times pass the check below.
  const std::uint64_t warn = parse_part(all.substr(0, comma));
  const std::uint64_t critical = parse_part(all.substr(comma + 1));
  if (warn > critical) {
    throw FatalError("Test execution warn time should be less or equal to the critical time");
  }
  return TimeThreshold{from_millis(warn), from_millis(critical)};
}

bool set_and_not_zero(const Environment& env, std::string_view name) {
  const std::optional<std::string> text = env.get(name);
  // Only the exact text 0 turns a switch off; empty, 00, a blank before 0, or false all turn it
  // on.
  return text && *text != "0";
}

}  // namespace

TimeOptions time_options_from_env(const Environment& env, bool error_on_excess) {
  TimeOptions options;
  options.error_on_excess = error_on_excess;
  // Variables are read as unit, then integration, then doctest, so the first bad one in that order
  // is reported; an unset one keeps the TimeOptions default.
  if (auto t = threshold_from_env(env, env_names::kTimeUnit)) options.unit = *t;
  if (auto t = threshold_from_env(env, env_names::kTimeIntegration)) options.integration = *t;
  if (auto t = threshold_from_env(env, env_names::kTimeDoctest)) options.doctest = *t;
  return options;
}

bool no_capture_from_env(const Environment& env) {
  return set_and_not_zero(env, env_names::kNoCapture);
}

bool backtrace_from_env(const Environment& env) {
  return set_and_not_zero(env, env_names::kBacktrace);
}

bool shuffle_from_env(const Environment& env) { return set_and_not_zero(env, env_names::kShuffle); }

std::optional<std::uint64_t> shuffle_seed_from_env(const Environment& env) {
  const std::optional<std::string> text = env.get(env_names::kShuffleSeed);
  if (!text) return std::nullopt;
  const auto parsed = parse_u64(*text);
  if (const auto* n = std::get_if<std::uint64_t>(&parsed)) return *n;
  throw FatalError(std::string(env_names::kShuffleSeed) + " should be a number, but it is `" +
                   *text + "`");
}

std::optional<std::string> bazel_filter_from_env(const Environment& env) {
  std::optional<std::string> filter = env.get(env_names::kBazelTestFilter);
  // An empty filter counts as no filter.
  if (filter && filter->empty()) filter.reset();
  return filter;
}

bool bazel_fail_fast_from_env(const Environment& env) {
  // An unset variable gives nullopt, which compares unequal to 1, so fail-fast stays off.
  return env.get(env_names::kBazelFailFast) == "1";
}

}  // namespace runner
