// Proof that every test of native_kiv catches the fault it is there for: each
// case runs one test of the suite (built against the scripted stand-in tool)
// with one fault switched on, and checks from outside that the test fails at
// the right step with its exact message, or passes where the fault is one the
// test must tolerate. Every case also checks that the run reached its summary
// and that no temporary home and no process started for it (the stand-in,
// anything in its process group, anything it started: all carry the case's
// tag in their environment) outlive the run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/env_names.hpp"
#include "tests/e2e/standin_run.hpp"
#include "tests/fixtures/tool_command.hpp"

namespace {

namespace fs = std::filesystem;

struct FaultCase {
  const char* test;      // a test of native_kiv
  const char* scenario;  // KIV_STANDIN_SCENARIO; "" is the correct tool
  // nullptr: the test must pass; else its exact failure message.
  const char* failure;
  // KIV_SESSION_ID in the suite's environment (nullptr: removed).
  const char* session_id = nullptr;
  // KIVTEST_TOOL_TIMEOUT for the suite (nullptr: removed, the default).
  const char* tool_timeout = nullptr;
};

constexpr const char* kPass = nullptr;
const std::string kToolTimeoutVariable = "KIVTEST_TOOL_TIMEOUT";

// Keeps the settings of a CI job, ctest or Bazel that runs this test from
// the suite runs it starts: shards, Bazel's filter, fail-fast and files
// (every TEST_ and TESTBRIDGE_ variable), kept homes, retries and stress runs.
void clear_shard_and_bazel_variables(kiv_suite::ToolCommand& command) {
  for (std::string_view name :
       {runner::env_names::kTotalShards, runner::env_names::kShardIndex,
        runner::env_names::kKeepHomes, runner::env_names::kRetries, runner::env_names::kFlakyFail,
        runner::env_names::kStress, runner::env_names::kStressFor, runner::env_names::kStressStop,
        runner::env_names::kSnapshots, runner::env_names::kSnapshotsUpdate}) {
    command.env_remove(std::string(name));
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view assignment(*entry);
    const std::string_view name = assignment.substr(0, assignment.find('='));
    if (name.starts_with("TEST_") || name.starts_with("TESTBRIDGE_") ||
        name == "KIVTEST_JUNIT_FILE" || name == "KIVTEST_JSON_FILE" || name == "XML_OUTPUT_FILE" ||
        name == "GITHUB_ACTIONS") {
      command.env_remove(std::string(name));
    }
  }
}
#define RESOLUTION "Could not determine your perch (KIV_SESSION_ID is not set).\n"
#define REWORDED "Cannot work out which perch is yours.\n"
#define USAGE "Usage: kiv <command> [args]\n"

// The end of a stream that repeats "flooded\n" up to the 16 MiB cap: the
// last 4 KiB, as a stop message shows it.
std::string flood_tail() {
  std::string tail;
  for (int i = 0; i < 512; ++i) tail += "flooded\n";
  tail.pop_back();
  return tail;
}
const std::string kFloodedStdout =
    "kiv list wrote more than 16 MiB to stdout; it was stopped\nstdout (last 4 KiB):\n" +
    flood_tail() + "\nstderr: (nothing)";
const std::string kFloodedStderr =
    "kiv list wrote more than 16 MiB to stderr; it was stopped\nstdout: (nothing)\n"
    "stderr (last 4 KiB):\n" +
    flood_tail();

const FaultCase kCases[] = {
    // The correct tool passes every test.
    {"deferred_send_does_not_wake_idle_poll", "", kPass},
    {"native_cleanup_session_empty", "", kPass},
    {"native_deliver", "", kPass},
    {"native_deliver_no_target", "", kPass},
    {"native_deliver_with_both_args_backward_compat", "", kPass},
    {"native_deliver_without_from_arg_resolution_error", "", kPass},
    {"native_list_empty", "", kPass},
    {"native_live_commune_with_explicit_id", "", kPass},
    {"native_live_commune_without_self_id_resolution_error", "", kPass},
    {"native_live_psyche_download_without_self_id_resolution_error", "", kPass},
    {"native_live_signoff_with_true_as_first_arg", "", kPass},
    {"native_poll_and_deliver", "", kPass},
    {"native_reboot_without_id_resolution_error", "", kPass},
    {"native_reply", "", kPass},
    {"native_reply_without_my_id_resolution_error", "", kPass},
    {"native_send_without_from_resolution_error", "", kPass},
    {"native_session_resume_empty", "", kPass},
    {"native_session_resume_skip_worker", "", kPass},
    {"native_setup", "", kPass},
    {"native_spool_fallback", "", kPass},
    {"native_stop_all", "", kPass},
    {"native_stop_nonexistent", "", kPass},

    // A session id in the suite's own environment: the tests that remove it
    // still see the resolution fail (the stand-in would resolve it), and the
    // two-argument deliver still works with it.
    {"native_deliver_without_from_arg_resolution_error", "", kPass, "sess1"},
    {"native_deliver_with_both_args_backward_compat", "", kPass, "sess1"},
    {"native_reply_without_my_id_resolution_error", "", kPass, "sess1"},
    {"native_send_without_from_resolution_error", "", kPass, "sess1"},
    {"native_reboot_without_id_resolution_error", "", kPass, "sess1"},
    {"native_live_commune_without_self_id_resolution_error", "", kPass, "sess1"},
    {"native_live_commune_with_explicit_id", "", kPass, "sess1"},
    {"native_live_psyche_download_without_self_id_resolution_error", "", kPass, "sess1"},
    {"native_live_signoff_with_true_as_first_arg", "", kPass, "sess1"},

    // Perch lifecycle.
    {"native_list_empty", "list_exit_2",
     "assertion `left == right` failed: list empty should exit 0\n  left: 2\n right: 0"},
    {"native_list_empty", "list_killed",
     "assertion `left == right` failed: list empty should exit 0\n  left: -1\n right: 0"},
    {"native_list_empty", "list_stdout_byte", "list empty stdout should be empty"},
    {"native_list_empty", "list_no_marker",
     "list_empty stderr should contain 'No kivs.', got: Nothing here.\n"},
    {"native_list_empty", "list_invalid_utf8",
     "list_empty stderr should contain 'No kivs.', got: No kiv\xEF\xBF\xBD\xEF\xBF\xBDs.\n"},
    {"native_setup", "setup_exit_1",
     "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0"},
    {"native_setup", "setup_no_marker", "setup stderr should contain 'READY:testid', got: "},
    {"native_setup", "setup_no_ready",
     "assertion failed: home.path().join(\".qel/kivery/testid/ready\").exists()"},
    {"native_setup", "setup_ready_dir", kPass},
    {"native_stop_nonexistent", "stop_exit_3", kPass},
    {"native_stop_nonexistent", "stop_no_marker",
     "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: "},
    {"native_stop_all", "stop_exit_3",
     "assertion `left == right` failed: stop --all should exit 0\n  left: 3\n right: 0"},
    {"native_stop_all", "stop_no_marker", "stop_all stderr should contain 'STOPPED:all', got: "},
    {"native_cleanup_session_empty", "cleanup_exit_1",
     "assertion `left == right` failed: cleanup-session empty should exit 0\n  left: 1\n right: 0"},
    {"native_session_resume_empty", "resume_exit_1",
     "assertion `left == right` failed: session-resume empty should exit 0\n  left: 1\n right: 0"},
    // Much output on both streams at once must not block the run.
    {"native_session_resume_empty", "resume_flood", kPass},

    // Delivery and reply.
    {"native_deliver", "deliver_exit_2",
     "assertion `left == right` failed: deliver should exit 0\n  left: 2\n right: 0"},
    {"native_deliver", "deliver_no_sent", "deliver stderr should contain 'SENT:recvr', got: "},
    {"native_deliver", "setup_exit_1", kPass},
    {"native_deliver_no_target", "deliver_no_perch_exit_2",
     "assertion `left == right` failed: deliver to nonexistent should exit 1\n  left: 2\n right: "
     "1"},
    {"native_deliver_no_target", "deliver_no_perch_silent",
     "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: "},
    {"native_reply", "reply_no_messages", kPass},
    {"native_reply", "reply_neither",
     "reply stderr should contain REPLIED or NO_MESSAGES, got: REPLY_SKIPPED\n"},
    {"native_session_resume_skip_worker", "resume_lists_workers",
     "session-resume should NOT include worker perch 'testbird-w1', got: "
     "RESUME:testbird\nRESUME:testbird-w1\n"},
    {"native_session_resume_skip_worker", "resume_lists_nothing",
     "session-resume should include normal perch 'testbird', got: "},
    {"native_session_resume_skip_worker", "resume_ids_on_stderr",
     "session-resume should include normal perch 'testbird', got: "},
    {"native_session_resume_skip_worker", "resume_exit_1", kPass},

    // Polling. A failed check leaves the poll child running: the no-process
    // check of every case shows that it is stopped when the test ends.
    {"native_poll_and_deliver", "deliver_no_sent", "deliver should confirm SENT:p2ptest, got: "},
    {"native_poll_and_deliver", "poll_marker_only",
     "poll should have received the message, got stdout: __REPLY_TO__:sender\n"},
    {"native_poll_and_deliver", "deliver_exit_2", kPass},
    {"native_poll_and_deliver", "poll_exit_1_on_wake", kPass},
    {"native_poll_and_deliver", "poll_stderr_flood", kPass},
    // The test judges deliver's output, not its status: a crash fails it all the same.
    {"native_poll_and_deliver", "deliver_crashes",
     "kiv deliver p2ptest sender crashed: killed by signal 11 (SIGSEGV)"},
    {"native_spool_fallback", "poll_body_only", kPass},
    {"native_spool_fallback", "poll_marker_only", kPass},
    {"native_spool_fallback", "poll_marker_suffix", kPass},
    {"native_spool_fallback", "poll_other_sender",
     "poll should have received the spooled message, got stdout: __REPLY_TO__:someone_else\n"},
    {"native_spool_fallback", "deliver_exit_1",
     "assertion `left == right` failed\n  left: 1\n right: 0"},
    {"native_spool_fallback", "setup_exit_1", kPass},

    // The deferred send and the wake window.
    {"deferred_send_does_not_wake_idle_poll", "send_deferred_exit_2",
     "assertion `left == right` failed: kiv send --deferred should exit 0; stderr: could not "
     "store the deferred message\n\n  left: 2\n right: 0"},
    {"deferred_send_does_not_wake_idle_poll", "poll_exits_early",
     "poll child exited early after deferred send (status: ExitStatus(ExitStatus(3))); stdout "
     "captured: "},
    {"deferred_send_does_not_wake_idle_poll", "send_deferred_wakes",
     "poll child exited early after deferred send (status: ExitStatus(ExitStatus(0))); stdout "
     "captured: DEFERRED_NOTICE\n__REPLY_TO__:notifier\n"},
    {"deferred_send_does_not_wake_idle_poll", "poll_prints_deferred_line",
     "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: "
     "DEFERRED_NOTICE\n"},
    // Not a complete line yet, so not in the buffer at the first look.
    {"deferred_send_does_not_wake_idle_poll", "poll_prints_deferred_partial", kPass},
    {"deferred_send_does_not_wake_idle_poll", "send_exit_1",
     "assertion `left == right` failed: kiv send (normal) should exit 0; stderr: could not "
     "send\n\n  left: 1\n right: 0"},
    {"deferred_send_does_not_wake_idle_poll", "poll_exit_1_on_wake",
     "poll should exit successfully; got: ExitStatus(ExitStatus(1))"},
    {"deferred_send_does_not_wake_idle_poll", "poll_killed_on_wake",
     "poll should exit successfully; got: ExitStatus(ExitStatus(4294967295))"},
    {"deferred_send_does_not_wake_idle_poll", "poll_never_wakes",
     "normal send did not wake poll within 2 s; captured stdout: "},
    {"deferred_send_does_not_wake_idle_poll", "poll_late_wake",
     "normal send did not wake poll within 2 s; captured stdout: "},
    // Standard error is never read here: a poll that fills it blocks.
    {"deferred_send_does_not_wake_idle_poll", "poll_stderr_flood",
     "normal send did not wake poll within 2 s; captured stdout: "},
    {"deferred_send_does_not_wake_idle_poll", "poll_drops_deferred",
     "on wake, poll should drain all messages incl. deferred; got: "
     "REAL_MESSAGE\n__REPLY_TO__:notifier\n"},
    {"deferred_send_does_not_wake_idle_poll", "poll_only_deferred",
     "poll must deliver REAL_MESSAGE on normal send; got: "
     "DEFERRED_NOTICE\n__REPLY_TO__:notifier\n"},
    {"deferred_send_does_not_wake_idle_poll", "poll_crlf", kPass},
    // The reader stops at a line that is not UTF-8 and keeps nothing after it.
    {"deferred_send_does_not_wake_idle_poll", "poll_invalid_utf8",
     "poll must deliver REAL_MESSAGE on normal send; got: "},

    // Identity resolution.
    {"native_deliver_without_from_arg_resolution_error", "resolution_exit_2",
     "assertion `left == right` failed: deliver without from should exit 1 when resolution "
     "fails\n  left: 2\n right: 1"},
    {"native_deliver_without_from_arg_resolution_error", "deliver_hint_caps",
     "error should contain command hint, got: " RESOLUTION "Hint: use KIV SEND <target> <from>\n"},
    {"native_deliver_without_from_arg_resolution_error", "resolution_with_usage", kPass},
    {"native_deliver_without_from_arg_resolution_error", "setup_exit_1", kPass},
    {"native_deliver_without_from_arg_resolution_error", "resolution_reworded",
     "deliver without from stderr should contain resolution error, got: " REWORDED
     "Hint: use kiv send <target> <from>\n"},
    {"native_deliver_with_both_args_backward_compat", "deliver_exit_2",
     "assertion `left == right` failed: deliver with both args should exit 0\n  left: 2\n right: "
     "0"},
    {"native_deliver_with_both_args_backward_compat", "deliver_no_sent",
     "deliver with both args should succeed, got: "},
    {"native_reply_without_my_id_resolution_error", "resolution_reworded",
     "reply without my_id should show resolution error, got: " REWORDED},
    {"native_reply_without_my_id_resolution_error", "resolution_exit_2",
     "assertion `left == right` failed: reply without my_id should exit 1 when resolution "
     "fails\n  left: 2\n right: 1"},
    {"native_reply_without_my_id_resolution_error", "resolution_with_usage", kPass},
    {"native_send_without_from_resolution_error", "resolution_reworded",
     "send without from should show resolution error, got: " REWORDED},
    {"native_send_without_from_resolution_error", "resolution_exit_2",
     "assertion `left == right` failed: send without from should exit 1 when resolution "
     "fails\n  left: 2\n right: 1"},
    {"native_send_without_from_resolution_error", "resolution_with_usage", kPass},
    {"native_reboot_without_id_resolution_error", "resolution_reworded",
     "reboot without id should show resolution error, got: " REWORDED},
    {"native_reboot_without_id_resolution_error", "resolution_exit_2",
     "assertion `left == right` failed: reboot without id should exit 1 when resolution "
     "fails\n  left: 2\n right: 1"},
    {"native_reboot_without_id_resolution_error", "resolution_with_usage", kPass},
    {"native_live_commune_without_self_id_resolution_error", "resolution_reworded", kPass},
    {"native_live_commune_without_self_id_resolution_error", "resolution_exit_2", kPass},
    {"native_live_commune_without_self_id_resolution_error", "commune_lower_usage",
     "commune without self_id should not produce the argument parser's usage error, got: "
     "usage: kiv live commune <id> <message>\n" RESOLUTION},
    {"native_live_commune_without_self_id_resolution_error", "commune_upper_usage",
     "commune without self_id should not produce the argument parser's usage error, got: "
     "Usage: kiv live commune <id> <message>\n" RESOLUTION},
    {"native_live_commune_with_explicit_id", "commune_lower_usage", kPass},
    {"native_live_commune_with_explicit_id", "commune_upper_usage",
     "commune with explicit id should not produce usage error, got: "
     "Usage: kiv live commune <id> <message>\nCOMMUNED:communer\n"},
    {"native_live_psyche_download_without_self_id_resolution_error", "resolution_reworded",
     "psyche-download without self_id should show resolution error, got: " REWORDED},
    {"native_live_psyche_download_without_self_id_resolution_error", "resolution_exit_2",
     "assertion `left == right` failed: psyche-download without self_id should exit 1 when "
     "resolution fails\n  left: 2\n right: 1"},
    {"native_live_psyche_download_without_self_id_resolution_error", "resolution_with_usage",
     "psyche-download without self_id should not show the argument parser's usage error, "
     "got: " RESOLUTION USAGE},
    {"native_live_signoff_with_true_as_first_arg", "resolution_reworded",
     "signoff true should attempt resolution and show error, got: " REWORDED},
    {"native_live_signoff_with_true_as_first_arg", "resolution_exit_2",
     "assertion `left == right` failed: signoff true should exit 1 when resolution fails\n"
     "  left: 2\n right: 1"},
    {"native_live_signoff_with_true_as_first_arg", "signoff_true_as_id",
     "signoff true should attempt resolution and show error, got: NO_PERCH:true\n"},
    {"native_live_signoff_with_true_as_first_arg", "resolution_with_usage",
     "signoff true should not show the argument parser's usage error, got: " RESOLUTION USAGE},

    // A tool that hangs, floods or leaves a process behind fails its test,
    // never the run: the run is stopped with its whole process group at the
    // deadline (1 s here, from the child's start; 2 s where the tool must
    // have written its lines first, even on a busy machine) or at the
    // 16 MiB cap.
    {"native_setup", "hang",
     "kiv setup testid did not finish within 2 s; it was stopped\n"
     "stdout:\npartial output\nstderr:\nworking",
     nullptr, "2"},
    // Closed outputs are not an end: the deadline still stops the tool.
    {"native_setup", "close_outputs_and_hang",
     "kiv setup testid did not finish within 2 s; it was stopped\n"
     "stdout:\npartial output\nstderr: (nothing)",
     nullptr, "2"},
    // Generous deadlines: the cap, not the clock, must end these.
    {"native_list_empty", "flood_stdout", kFloodedStdout.c_str(), nullptr, "30"},
    {"native_list_empty", "flood_stderr", kFloodedStderr.c_str(), nullptr, "30"},
    {"native_list_empty", "background_holds_output",
     "kiv list exited with status 0 but a process it started kept its output open; it was "
     "stopped\nstdout: (nothing)\nstderr:\nnote: extra text\nNo kivs.",
     nullptr, "2"},
    {"native_spool_fallback", "poll_never_ends",
     "kiv poll spooltest --once did not finish within 1 s; it was stopped\n"
     "stdout: (nothing)\nstderr: (nothing)",
     nullptr, "1"},
    {"native_poll_and_deliver", "poll_never_ends",
     "kiv poll p2ptest --setup --once did not finish within 1 s; it was stopped\n"
     "stdout: (nothing)\nstderr: (nothing)",
     nullptr, "1"},
    // The deadline bounds only what had no bound: the wake window still decides.
    {"deferred_send_does_not_wake_idle_poll", "poll_never_wakes",
     "normal send did not wake poll within 2 s; captured stdout: ", nullptr, "1"},
};

// What one test reported, read from the pretty console report.
struct Report {
  bool passed = false;
  bool failed = false;
  std::string location;  // "<file>:<line>:<column>" of the failing check
  std::string message;   // the failure message, as the notice carries it
};

constexpr std::string_view kPanickedAt = ") panicked at ";
constexpr std::string_view kBacktraceHint = "note: run with `";

// The failures section holds "---- <name> stdout ----\n", the captured
// output (the notice, then the one-line backtrace hint) and "\n", then the
// heading "\nfailures:\n" again.
Report read_report(const std::string& out, const std::string& name) {
  Report report;
  report.passed = out.find("test " + name + " ... ok\n") != std::string::npos;
  report.failed = out.find("test " + name + " ... FAILED\n") != std::string::npos;
  const std::string header = "---- " + name + " stdout ----\n";
  const std::size_t block = out.find(header);
  const std::size_t end = out.rfind("\nfailures:\n");
  if (block == std::string::npos || end == std::string::npos || end < block) return report;
  std::string captured = out.substr(block + header.size(), end - block - header.size());
  if (captured.ends_with('\n')) captured.pop_back();  // the block's own line end
  const std::size_t at = captured.find(kPanickedAt);
  if (at == std::string::npos) return report;
  const std::size_t line_end = captured.find(":\n", at);
  report.location = captured.substr(at + kPanickedAt.size(), line_end - at - kPanickedAt.size());
  std::string message = captured.substr(line_end + 2);
  const std::size_t hint = message.rfind("\n" + std::string(kBacktraceHint));
  if (hint != std::string::npos && message.ends_with(" to display a backtrace\n")) {
    message.erase(hint + 1);
  }
  if (message.ends_with('\n')) message.pop_back();  // the notice's own line end
  report.message = message;
  return report;
}

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.test << " with scenario '" << c.scenario << "'";
}

class FaultTable : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, TestEndsAsExpected) {
  const FaultCase& c = GetParam();
  std::string dir_template = (fs::temp_directory_path() / "kiv-fault-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir_template.data()), nullptr) << "cannot make a TMPDIR for the case";
  const fs::path tmpdir = dir_template;
  const std::string tag = e2e::unique_tag();

  kiv_suite::ToolCommand suite(NATIVE_KIV_STANDIN_PATH);
  suite.arg("--exact").arg(c.test).arg("--test-threads").arg("1");
  suite.env("TMPDIR", tmpdir.string())
      .env("KIV_STANDIN_SCENARIO", c.scenario)
      .env("KIV_STANDIN_TAG", tag);
  // The report must be the plain, captured, pretty one with the short hint.
  for (std::string_view name :
       {runner::env_names::kNoCapture, runner::env_names::kBacktrace, runner::env_names::kShuffle,
        runner::env_names::kShuffleSeed, runner::env_names::kThreads, runner::env_names::kTool,
        runner::env_names::kToolLauncher, runner::env_names::kLauncherStatus,
        runner::env_names::kTranscript, runner::env_names::kLeaks}) {
    suite.env_remove(std::string(name));
  }
  clear_shard_and_bazel_variables(suite);
  if (c.session_id != nullptr) {
    suite.env("KIV_SESSION_ID", c.session_id);
  } else {
    suite.env_remove("KIV_SESSION_ID");
  }
  if (c.tool_timeout != nullptr) {
    suite.env(kToolTimeoutVariable, c.tool_timeout);
  } else {
    suite.env_remove(kToolTimeoutVariable);
  }
  kiv_suite::Outcome<kiv_suite::RunResult> run = suite.run();
  ASSERT_TRUE(run.ok()) << "cannot start " << NATIVE_KIV_STANDIN_PATH << ": "
                        << run.error.message();
  const kiv_suite::RunResult& result = *run.value;
  const Report report = read_report(result.stdout_, c.test);

  if (c.failure == kPass) {
    EXPECT_EQ(result.exit_code, 0) << result.stdout_ << result.stderr_;
    EXPECT_TRUE(report.passed) << result.stdout_;
  } else {
    EXPECT_EQ(result.exit_code, 101) << result.stdout_ << result.stderr_;
    EXPECT_TRUE(report.failed) << result.stdout_;
    EXPECT_TRUE(report.location.starts_with("tests/native_kiv.cpp:")) << report.location;
    EXPECT_EQ(report.message, c.failure) << result.stdout_;
  }

  // Whatever the test did, the run went on to its summary.
  EXPECT_NE(result.stdout_.find("\ntest result: "), std::string::npos) << result.stdout_;

  const std::vector<std::string> left_homes = e2e::left_in_tmpdir(tmpdir);
  EXPECT_TRUE(left_homes.empty()) << "left behind in TMPDIR: "
                                  << testing::PrintToString(left_homes);
  EXPECT_TRUE(e2e::processes_tagged(tag).empty())
      << "still running: " << testing::PrintToString(e2e::processes_tagged(tag));
  std::error_code ignored;
  fs::remove_all(tmpdir, ignored);
}

std::string case_name(const testing::TestParamInfo<FaultCase>& info) {
  std::string name = info.param.test;
  name += "__";
  name += *info.param.scenario == '\0' ? "correct" : info.param.scenario;
  if (info.param.session_id != nullptr) name += "__with_session_id";
  if (info.param.tool_timeout != nullptr) {
    name += "__timeout_";
    name += info.param.tool_timeout;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTable, testing::ValuesIn(kCases), case_name);

// The listing reports every test at the position fixed for it, in table order.
TEST(TestTable, ListsTheFixedNamesAndPositionsInOrder) {
  const std::pair<std::string, int> rows[] = {
      {"deferred_send_does_not_wake_idle_poll", 380},
      {"native_cleanup_session_empty", 133},
      {"native_deliver", 163},
      {"native_deliver_no_target", 194},
      {"native_deliver_with_both_args_backward_compat", 613},
      {"native_deliver_without_from_arg_resolution_error", 574},
      {"native_list_empty", 59},
      {"native_live_commune_with_explicit_id", 746},
      {"native_live_commune_without_self_id_resolution_error", 723},
      {"native_live_psyche_download_without_self_id_resolution_error", 777},
      {"native_live_signoff_with_true_as_first_arg", 807},
      {"native_poll_and_deliver", 322},
      {"native_reboot_without_id_resolution_error", 696},
      {"native_reply", 218},
      {"native_reply_without_my_id_resolution_error", 646},
      {"native_send_without_from_resolution_error", 671},
      {"native_session_resume_empty", 148},
      {"native_session_resume_skip_worker", 268},
      {"native_setup", 78},
      {"native_spool_fallback", 521},
      {"native_stop_all", 115},
      {"native_stop_nonexistent", 98},
  };
  kiv_suite::ToolCommand listing(NATIVE_KIV_STANDIN_PATH);
  listing.arg("-Z").arg("unstable-options").arg("--list").arg("--format").arg("json");
  listing.env(std::string(runner::env_names::kUnstable), "1");
  clear_shard_and_bazel_variables(listing);
  const kiv_suite::Outcome<kiv_suite::RunResult> run = listing.run();
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run.value->exit_code, 0) << run.value->stderr_;
  std::string expected = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  for (const auto& [name, line] : rows) {
    expected += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + name +
                "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                "\"tests/native_kiv.cpp\", \"start_line\": " +
                std::to_string(line) + ", \"start_col\": 4, \"end_line\": " + std::to_string(line) +
                ", \"end_col\": " + std::to_string(4 + name.size()) + " }\n";
  }
  // Only the test rows are compared: the closing record belongs to the runner.
  EXPECT_EQ(run.value->stdout_.substr(0, expected.size()), expected);
}

TEST(ReadReport, TakesTheMessageBetweenTheNoticeLineAndTheHint) {
  const std::string out =
      "\nrunning 1 test\ntest t ... FAILED\n\nfailures:\n\n---- t stdout ----\n"
      "\nthread 't' (42) panicked at tests/native_kiv.cpp:10:3:\nfirst\nsecond\n\n"
      "note: run with `X=1` environment variable to display a backtrace\n\n"
      "\nfailures:\n    t\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "
      "0 filtered out; finished in 0.01s\n\n";
  const Report report = read_report(out, "t");
  EXPECT_TRUE(report.failed);
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.location, "tests/native_kiv.cpp:10:3");
  EXPECT_EQ(report.message, "first\nsecond\n");
}

}  // namespace
