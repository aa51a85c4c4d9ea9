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

// Names of inherited variables, beyond those a kiv reads, whose values a
// failed test's transcript and replay script record ("NAME,PREFIX*,...").
inline constexpr std::string_view kRecordEnv = "KIVTEST_RECORD_ENV";

// Behaviour snapshots, read when a run starts (snapshot_settings.cpp): the
// folder, and the flag that accepts what the tests did.
inline constexpr std::string_view kSnapshots = "KIVTEST_SNAPSHOTS";
inline constexpr std::string_view kSnapshotsUpdate = "KIVTEST_SNAPSHOTS_UPDATE";

// How a variable's value is read. The runner's peers share the rules of
// their variables (kShared: a value that is not UTF-8 counts as unset); the
// suite's own variables never drop a value: a path is taken as bytes, a flag
// is 0 or 1, and any other value that is not UTF-8 is refused. Empty is
// unset for every one of the suite's own.
enum class Rule {
  kShared,  // the rule the runner shares with its peers, or a protocol's
  kPath,    // bytes, as the kernel takes a path (the launcher's words too)
  kFlag,    // 0 or 1
  kText,    // UTF-8 text, checked by its reader
};

struct NamedRule {
  std::string_view name;
  Rule rule;
};

// Every variable above with its rule: a new name needs a row here.
inline constexpr std::array kAll = {
    NamedRule{kUnstable, Rule::kShared},
    NamedRule{kNoCapture, Rule::kShared},
    NamedRule{kShuffle, Rule::kShared},
    NamedRule{kShuffleSeed, Rule::kShared},
    NamedRule{kTimeUnit, Rule::kShared},
    NamedRule{kTimeIntegration, Rule::kShared},
    NamedRule{kTimeDoctest, Rule::kShared},
    NamedRule{kThreads, Rule::kShared},
    NamedRule{kMinStack, Rule::kShared},
    NamedRule{kToolTimeout, Rule::kText},
    NamedRule{kJunitFile, Rule::kPath},
    NamedRule{kBazelJunitFile, Rule::kShared},
    NamedRule{kJsonFile, Rule::kPath},
    NamedRule{kGithubActions, Rule::kShared},
    NamedRule{kTool, Rule::kPath},
    NamedRule{kToolLauncher, Rule::kPath},
    NamedRule{kLauncherStatus, Rule::kText},
    NamedRule{kTranscript, Rule::kFlag},
    NamedRule{kRetries, Rule::kText},
    NamedRule{kFlakyFail, Rule::kFlag},
    NamedRule{kStress, Rule::kText},
    NamedRule{kStressFor, Rule::kText},
    NamedRule{kStressStop, Rule::kFlag},
    NamedRule{kBacktrace, Rule::kShared},
    NamedRule{kTotalShards, Rule::kText},
    NamedRule{kShardIndex, Rule::kText},
    NamedRule{kBazelTotalShards, Rule::kShared},
    NamedRule{kBazelShardIndex, Rule::kShared},
    NamedRule{kBazelTestFilter, Rule::kShared},
    NamedRule{kBazelFailFast, Rule::kShared},
    NamedRule{kBazelShardStatusFile, Rule::kShared},
    NamedRule{kBazelPrematureExitFile, Rule::kShared},
    NamedRule{kBazelTempDir, Rule::kShared},
    NamedRule{kSystemTempDirs[0], Rule::kShared},
    NamedRule{kSystemTempDirs[1], Rule::kShared},
    NamedRule{kSystemTempDirs[2], Rule::kShared},
    NamedRule{kSystemTempDirs[3], Rule::kShared},
    NamedRule{kBazelOutputsDir, Rule::kShared},
    NamedRule{kKeepHomes, Rule::kPath},
    NamedRule{kRecordEnv, Rule::kText},
    NamedRule{kSnapshots, Rule::kPath},
    NamedRule{kSnapshotsUpdate, Rule::kFlag},
    NamedRule{kLeaks, Rule::kText},
};

}  // namespace runner::env_names
