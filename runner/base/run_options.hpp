#pragma once
// The parsed command line of the test executable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/time_options.hpp"

namespace runner {

enum class IgnoredMode { kDefault, kIncludeIgnored, kOnlyIgnored };
enum class ColorConfig { kAuto, kAlways, kNever };
enum class OutputFormat { kPretty, kTerse, kJson, kJunit };

struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  bool force_run_in_process = false;
  bool exclude_should_panic = false;
  IgnoredMode ignored = IgnoredMode::kDefault;
  bool run_tests = true;
  bool bench = false;
  std::optional<std::string> logfile;
  bool no_capture = false;
  ColorConfig color = ColorConfig::kAuto;
  OutputFormat format = OutputFormat::kPretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::size_t> test_threads;
  std::vector<std::string> skip;
  std::optional<TimeOptions> time_options;
  bool show_output = false;
  bool fail_fast = false;
};

}  // namespace runner
