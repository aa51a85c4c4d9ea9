#include "runner/base/fixture_settings.hpp"

#include <atomic>
#include <utility>

namespace runner {
namespace {

FixtureSettings& current() {
  // Written before worker threads start and only read afterwards; starting
  // a thread orders the two.
  static FixtureSettings settings;
  return settings;
}

std::atomic<std::size_t> g_failed_tests_kept{0};

}  // namespace

const FixtureSettings& fixture_settings() { return current(); }

void set_fixture_settings(FixtureSettings settings) { current() = std::move(settings); }

void note_failed_test_kept() { ++g_failed_tests_kept; }

std::size_t failed_tests_kept() { return g_failed_tests_kept.load(); }

}  // namespace runner
