#pragma once
// Names of the environment variables the runner reads. Only the settings
// code under runner/cli reads them, through the injected Environment.

#include <array>
#include <string_view>

#include "runner/base/failure_notice.hpp"

namespace runner::env_names {

// Read while the command line is checked (command_line.cpp, env_settings.cpp).
inline constexpr std::string_view kUnstable = "KIVTEST_UNSTABLE";  // enables -Z
inline constexpr std::string_view kNoCapture = "KIVTEST_NOCAPTURE";
inline constexpr std::string_view kShuffle = "KIVTEST_SHUFFLE";
inline constexpr std::string_view kShuffleSeed = "KIVTEST_SHUFFLE_SEED";
inline constexpr std::string_view kTimeUnit = "KIVTEST_TIME_UNIT";
inline constexpr std::string_view kTimeIntegration = "KIVTEST_TIME_INTEGRATION";
inline constexpr std::string_view kTimeDoctest = "KIVTEST_TIME_DOCTEST";

// Read when a run starts (run_settings.cpp).
inline constexpr std::string_view kThreads = "KIVTEST_THREADS";
inline constexpr std::string_view kMinStack = "KIVTEST_MIN_STACK";
inline constexpr std::string_view kToolTimeout = "KIVTEST_TOOL_TIMEOUT";
inline constexpr std::string_view kJunitFile = "KIVTEST_JUNIT_FILE";
inline constexpr std::string_view kBazelJunitFile = "XML_OUTPUT_FILE";
inline constexpr std::string_view kJsonFile = "KIVTEST_JSON_FILE";
inline constexpr std::string_view kGithubActions = "GITHUB_ACTIONS";
// The tool the fixtures run and what runs it (tool_settings.cpp).
inline constexpr std::string_view kTool = "KIVTEST_KIV";
inline constexpr std::string_view kToolLauncher = "KIVTEST_KIV_LAUNCHER";
// The launcher's exit status for an error of its own (valgrind's
// --error-exitcode): a tool run that ends with it fails its test.
inline constexpr std::string_view kLauncherStatus = "KIVTEST_LAUNCHER_STATUS";
// "1": a failed test's transcript is appended to its output.
inline constexpr std::string_view kTranscript = "KIVTEST_TRANSCRIPT";
// What a test's end does with processes its tool runs left running:
// report, fail or ignore (leak_settings.cpp).
inline constexpr std::string_view kLeaks = "KIVTEST_LEAKS";
// Retries of failed tests (retry_settings.cpp).
inline constexpr std::string_view kRetries = "KIVTEST_RETRIES";
inline constexpr std::string_view kFlakyFail = "KIVTEST_FLAKY_FAIL";
// Repeating the selected tests to hunt a race (stress_settings.cpp).
inline constexpr std::string_view kStress = "KIVTEST_STRESS";
inline constexpr std::string_view kStressFor = "KIVTEST_STRESS_FOR";
inline constexpr std::string_view kStressStop = "KIVTEST_STRESS_STOP";

// Read once at the start of the process (any notice may need it); the
// failure notice's hint names it.
inline constexpr std::string_view kBacktrace = kBacktraceVariable;

// Sharding across machines, read when a run starts (shard_settings.cpp);
// Bazel's pair is read when neither of the runner's own is set.
inline constexpr std::string_view kTotalShards = "KIVTEST_TOTAL_SHARDS";
inline constexpr std::string_view kShardIndex = "KIVTEST_SHARD_INDEX";
inline constexpr std::string_view kBazelTotalShards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view kBazelShardIndex = "TEST_SHARD_INDEX";

// Bazel's test filter (--test_filter) and --test_runner_fail_fast, read
// while the command line is checked.
inline constexpr std::string_view kBazelTestFilter = "TESTBRIDGE_TEST_ONLY";
inline constexpr std::string_view kBazelFailFast = "TESTBRIDGE_TEST_RUNNER_FAIL_FAST";

// Files and folders of Bazel's test protocol, and where the homes of failed
// tests are kept outside Bazel; read when a run starts (test_protocol_settings.cpp).
inline constexpr std::string_view kBazelShardStatusFile = "TEST_SHARD_STATUS_FILE";
inline constexpr std::string_view kBazelPrematureExitFile = "TEST_PREMATURE_EXIT_FILE";
inline constexpr std::string_view kBazelTempDir = "TEST_TMPDIR";
// The system's temporary directory, looked up in the order the C++ library
// uses, when TEST_TMPDIR is not set.
inline constexpr std::array<std::string_view, 4> kSystemTempDirs = {"TMPDIR", "TMP", "TEMP",
                                                                    "TEMPDIR"};
inline constexpr std::string_view kBazelOutputsDir = "TEST_UNDECLARED_OUTPUTS_DIR";
inline constexpr std::string_view kKeepHomes = "KIVTEST_KEEP_HOMES";

}  // namespace runner::env_names
