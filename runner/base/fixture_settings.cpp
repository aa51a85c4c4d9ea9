#include "runner/base/fixture_settings.hpp"

#include <utility>

namespace runner {
namespace {

FixtureSettings& current() {
  // Written before worker threads start and only read afterwards; starting
  // a thread orders the two.
  static FixtureSettings settings;
  return settings;
}

}  // namespace

const FixtureSettings& fixture_settings() { return current(); }

void set_fixture_settings(FixtureSettings settings) { current() = std::move(settings); }

}  // namespace runner
