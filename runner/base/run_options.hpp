#pragma once
// The parsed command line of the test executable.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/fixture_settings.hpp"
#include "runner/base/time_options.hpp"

namespace runner {

inline constexpr std::size_t kDefaultStackSize = std::size_t{2} * 1024 * 1024;

// Shard `index` of `total` runs the selected tests at positions index,
// index + total, ... of the sorted selection.
struct Shard {
  std::uint64_t total = 1;
  std::uint64_t index = 0;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// A report file and the variable that named it (for messages).
struct ReportFilePath {
  std::string variable;
  std::string path;
};

struct ReportFiles {
  std::optional<ReportFilePath> junit;  // KIVTEST_JUNIT_FILE, else XML_OUTPUT_FILE
  std::optional<ReportFilePath> json;   // KIVTEST_JSON_FILE
};

// A stress run: every selected test runs `repetitions` times, or the
// selected set again and again until `duration` has passed (the round under
// way then finishes); off when neither is set.
struct StressPlan {
  std::size_t repetitions = 0;
  std::optional<std::chrono::nanoseconds> duration;
  // Stop at the first failed repetition, reporting what ran.
  bool stop_at_failure = false;

  bool on() const { return repetitions > 0 || duration.has_value(); }
};

// What a run reads from its surroundings when it starts, never for --help or
// --list (runner/cli/run_settings.hpp reads and checks it).
struct RunSettings {
  // --test-threads, else the thread-count variable, else the processors.
  std::size_t thread_count = 1;
  std::size_t stack_size = kDefaultStackSize;
  FixtureSettings fixtures;
  std::optional<Shard> shard;  // none: the run is not split
  // Bazel's files: touched when the run starts (this runner shards), and
  // present from the start of the run until the runner ends normally.
  std::optional<std::filesystem::path> shard_status_file;
  std::optional<std::filesystem::path> premature_exit_file;
  ReportFiles report_files;
  // GITHUB_ACTIONS=true: annotations after a console report's summary.
  bool github_annotations = false;
  // How many more times a failed test runs (0: once only), and whether a
  // test that passed only on a later try fails the run.
  std::size_t retries = 0;
  bool flaky_fails = false;
  StressPlan stress;
};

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
  // Filled in when a run starts (see RunSettings).
  RunSettings run;
};

}  // namespace runner
