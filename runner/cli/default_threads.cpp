/*
 * Picks the number of test threads when the command line gives none. A set thread-count variable
 * must parse to a positive integer, or the run stops with FatalError. Otherwise the CPUs in the
 * calling thread's affinity mask are counted, with std::thread::hardware_concurrency as the
 * fallback, and a result of 0 becomes 1.
 */
#include "runner/cli/default_threads.hpp"

#include <sched.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/parse_number.hpp"

namespace runner {
namespace {

bool parse_positive(const std::string& text, std::uint64_t& value) {
  const auto parsed = parse_u64(text);
  const auto* number = std::get_if<std::uint64_t>(&parsed);
  // Refuses a failed parse, zero, and any number that size_t cannot hold.
  if (!number || *number == 0 || *number > std::numeric_limits<std::size_t>::max()) return false;
  value = *number;
  return true;
}

}  // namespace

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // pid 0 asks for the calling thread's own mask, which can hold fewer CPUs than the machine when
  // the process is pinned.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  // hardware_concurrency may itself return 0; default_thread_count turns that into 1.
  return std::thread::hardware_concurrency();
}

std::size_t default_thread_count(const Environment& env) {
  if (const auto value = env.get(env_names::kThreads)) {
    std::uint64_t count = 0;
    if (!parse_positive(*value, count)) {
      throw FatalError(std::string(env_names::kThreads) + " is `" + *value +
                       "`, should be a positive integer.");
    }
    return static_cast<std::size_t>(count);
  }
  const std::size_t processors = available_processors();
  return processors > 0 ? processors : 1;
}

}  // namespace runner
