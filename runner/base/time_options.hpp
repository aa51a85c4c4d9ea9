/*
 * Default warn and critical execution-time limits per test type, with a fallback for types that
 * have none. The checks compare a measured time against the threshold for the test's type.
 */
#pragma once
// Warn and critical execution-time thresholds per test type.

#include <chrono>

#include "runner/base/test_descriptor.hpp"

namespace runner {

struct TimeThreshold {
  std::chrono::nanoseconds warn;
  std::chrono::nanoseconds critical;
};

struct TimeOptions {
  bool error_on_excess = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doctest{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  TimeThreshold threshold(TestType type) const {
    switch (type) {
      case TestType::kUnit:
        return unit;
      case TestType::kIntegration:
        return integration;
      case TestType::kDoctest:
        return doctest;
      case TestType::kUnknown:
        break;
    }
    // kUnknown, and any value outside the listed cases, gets 60 s to warn and 120 s to be
    // critical.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
  }
  bool is_warn(TestType type, std::chrono::nanoseconds t) const {
    // The check is inclusive: a unit test taking exactly 50 ms already warns.
    return t >= threshold(type).warn;
  }
  bool is_critical(TestType type, std::chrono::nanoseconds t) const {
    return t >= threshold(type).critical;
  }
};

}  // namespace runner
