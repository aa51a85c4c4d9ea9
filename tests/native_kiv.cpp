// Integration tests of the kiv tool. Every test makes its own temporary home,
// runs the tool at the path fixed when this executable was built as a child
// process, and judges its exit code, its output and the files it leaves.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runner/base/fixture_settings.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/entry.hpp"
#include "tests/fixtures/checks.hpp"
#include "tests/fixtures/launcher_status.hpp"
#include "tests/fixtures/line_collector.hpp"
#include "tests/fixtures/poll_child.hpp"
#include "tests/fixtures/snapshot_check.hpp"
#include "tests/fixtures/temp_home.hpp"
#include "tests/fixtures/tool_command.hpp"

namespace {

using kiv_suite::check_contains;
using kiv_suite::check_contains_either;
using kiv_suite::check_empty;
using kiv_suite::check_exit_code;
using kiv_suite::check_exit_code_plain;
using kiv_suite::check_lacks;
using kiv_suite::check_lacks_both;
using kiv_suite::check_path_exists;
using kiv_suite::RunResult;
using kiv_suite::started;
using kiv_suite::TempHome;
using kiv_suite::text_of;
using kiv_suite::ToolCommand;
using kiv_suite::Where;
using std::filesystem::path;
using namespace std::chrono_literals;

// Built from the KIV_EXECUTABLE_PATH macro supplied at compile time. tool_path falls back to it
// when the runner's settings name no tool.
const path kBuiltInTool{KIV_EXECUTABLE_PATH};

// The tool of this run: KIVTEST_KIV when set, else the one fixed at build time.
const path& tool_path() {
  // The runner's settings are reread on each call. Both branches return a reference, so callers
  // get the chosen path without a new one being built.
  const std::optional<path>& chosen = runner::fixture_settings().tool;
  return chosen ? *chosen : kBuiltInTool;
}
// Removed from the child's environment in the resolution tests, which then expect the tool to fail
// with kResolutionError.
constexpr std::string_view kSessionVariable = "KIV_SESSION_ID";
// Matched as a substring of standard error by check_contains, so the text around it may vary.
constexpr std::string_view kResolutionError = "Could not determine your perch";

// The default argument is evaluated at each call site, so the captured Where belongs to the
// calling test rather than to this wrapper.
TempHome setup_home(Where where = Where::current()) {
  return kiv_suite::setup_home(tool_path(), where);
}

// Every tool run except the poll children is built here, from tool_path() and the test's temporary
// home.
ToolCommand kiv_command(const path& home) { return kiv_suite::kiv_command(tool_path(), home); }

// A run whose result is discarded, start failure included.
void cleanup_run(const path& home, std::string verb, std::string id) {
  (void)kiv_command(home).arg(std::move(verb)).arg(std::move(id)).run();
}

// create_directories also makes missing parents and does not treat an existing directory as an
// error. That lets a test create overlapping paths, as native_session_resume_skip_worker does with
// kivery and then its inbox subdirectories.
void make_directories(const path& dir, Where where = Where::current()) {
  // The error_code overload turns a failure into a runner failure with a readable message instead
  // of an exception.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    // Reported at `where`, the caller's location, rather than inside this helper.
    runner::fail(std::string(kiv_suite::kUnexpectedError) + ": cannot create " + dir.string() +
                     ": " + kiv_suite::os_error_text(error),
                 where);
  }
}

void write_file(const path& file, std::string_view bytes, Where where = Where::current()) {
  std::string what;
  // write_whole_file reports failure through its return value and fills `what` with the
  // description used in the failure text.
  if (!kiv_suite::write_whole_file(file, bytes, what)) {
    runner::fail(std::string(kiv_suite::kUnexpectedError) + ": " + what, where);
  }
}

// The way an exit status of the poll child is shown, e.g. ExitStatus(ExitStatus(3)).
std::string exit_status_text(const kiv_suite::ExitInfo& exit) {
  // The cast prints the code as an unsigned 32-bit number, whatever type code() returns.
  return "ExitStatus(ExitStatus(" + std::to_string(static_cast<std::uint32_t>(exit.code())) + "))";
}

// ---- Perch lifecycle ----

void native_list_empty() {
  // A fresh home holds no perches, so list has nothing to show.
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path()).arg("list").run(), "failed to run kiv list");
  check_exit_code(r.exit_code, 0, "list empty should exit 0");
  // The empty-list notice goes to standard error while standard output stays empty.
  check_empty(r.stdout_, "list empty stdout should be empty");
  check_contains(r.stderr_, "No kivs.", "list_empty stderr should contain 'No kivs.', got: ");
}

void native_setup() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path()).arg("setup").arg("testid").run(),
                        "failed to run kiv setup testid");
  check_exit_code(r.exit_code, 0, "setup should exit 0");
  check_contains(r.stderr_, "READY:testid", "setup stderr should contain 'READY:testid', got: ");
  // The second argument is only the text shown if the ready marker under .qel/kivery/testid is
  // missing.
  check_path_exists(home.path() / ".qel/kivery/testid/ready",
                    R"(home.path().join(".qel/kivery/testid/ready").exists())");
}

void native_stop_nonexistent() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path()).arg("stop").arg("nosuchid").run(),
                        "failed to run kiv stop nosuchid");
  // No exit code is checked. Stopping an unknown id only has to report STOPPED for that id.
  check_contains(r.stderr_, "STOPPED:nosuchid",
                 "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

void native_stop_all() {
  TempHome home = setup_home();
  // --all takes the place of an id and must succeed even though this home has no perch.
  RunResult r = started(kiv_command(home.path()).arg("stop").arg("--all").run(),
                        "failed to run kiv stop --all");
  check_exit_code(r.exit_code, 0, "stop --all should exit 0");
  check_contains(r.stderr_, "STOPPED:all", "stop_all stderr should contain 'STOPPED:all', got: ");
}

void native_cleanup_session_empty() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path()).arg("cleanup-session").run(),
                        "failed to run kiv cleanup-session");
  // Only the exit code is judged. Output the checks leave alone is judged against the snapshot in
  // entry.
  check_exit_code(r.exit_code, 0, "cleanup-session empty should exit 0");
}

void native_session_resume_empty() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path()).arg("session-resume").run(),
                        "failed to run kiv session-resume");
  // As with cleanup-session, an empty home must give a plain success.
  check_exit_code(r.exit_code, 0, "session-resume empty should exit 0");
}

// ---- Delivery and reply ----

void native_deliver() {
  TempHome home = setup_home();
  // The receiving perch must exist first; without it deliver exits 1 with NO_PERCH, as
  // native_deliver_no_target shows.
  started(kiv_command(home.path()).arg("setup").arg("recvr").run(), "setup recvr failed");
  RunResult r = started(kiv_command(home.path())
                            .arg("deliver")
                            .arg("recvr")
                            .arg("senderid")
                            .stdin_bytes("hello world\n")
                            .run(),
                        "deliver failed");
  // The message body comes from standard input, not from an argument.
  check_exit_code(r.exit_code, 0, "deliver should exit 0");
  check_contains(r.stderr_, "SENT:recvr", "deliver stderr should contain 'SENT:recvr', got: ");
  // The stop's result is discarded, so a failed cleanup cannot fail a test whose checks passed.
  cleanup_run(home.path(), "stop", "recvr");
}

void native_deliver_no_target() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path())
                            .arg("deliver")
                            .arg("nosuchid")
                            .arg("fromid")
                            .stdin_bytes("msg\n")
                            .run(),
                        "deliver_no_target failed");
  // Delivery to a missing perch is a failure, and the NO_PERCH line must name the missing target.
  check_exit_code(r.exit_code, 1, "deliver to nonexistent should exit 1");
  check_contains(r.stderr_, "NO_PERCH:nosuchid",
                 "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
}

void native_reply() {
  TempHome home = setup_home();
  // The two setups and the delivery are only required to start; the reply is the only run judged.
  started(kiv_command(home.path()).arg("setup").arg("replier").run());
  started(kiv_command(home.path()).arg("setup").arg("target").run());
  started(kiv_command(home.path())
              .arg("deliver")
              .arg("replier")
              .arg("target")
              .stdin_bytes("original message\n")
              .run());
  // The message went to replier from target, and the reply names target first and replier second.
  RunResult r = started(kiv_command(home.path())
                            .arg("reply")
                            .arg("target")
                            .arg("replier")
                            .stdin_bytes("reply body\n")
                            .run(),
                        "reply failed");
  // Either marker is accepted, so the test passes whether or not the delivered message is still
  // waiting when the reply runs.
  check_contains_either(r.stderr_, "REPLIED:", "NO_MESSAGES:",
                        "reply stderr should contain REPLIED or NO_MESSAGES, got: ");
  cleanup_run(home.path(), "stop", "replier");
  cleanup_run(home.path(), "stop", "target");
}

void native_session_resume_skip_worker() {
  TempHome home = setup_home();
  // Both perches are built by hand instead of through setup. One is a normal listener, and the
  // other has an id ending in -w1 and the state working.
  const path kivery = home.path() / ".qel/kivery";
  make_directories(kivery);
  make_directories(kivery / "testbird/inbox");
  write_file(kivery / "testbird/ready", "");
  // testbird's record has state listener; testbird-w1's record below differs in id and state.
  write_file(
      kivery / "testbird/info.json",
      R"({"kiv_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})");
  make_directories(kivery / "testbird-w1/inbox");
  write_file(kivery / "testbird-w1/ready", "");
  write_file(
      kivery / "testbird-w1/info.json",
      R"({"kiv_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"working"})");
  // An empty standard input is supplied, so any read of it by the tool sees end of input at once.
  RunResult r = started(kiv_command(home.path()).arg("session-resume").stdin_bytes("").run(),
                        "failed to run kiv session-resume");
  check_contains(r.stdout_, "testbird",
                 "session-resume should include normal perch 'testbird', got: ");
  // 'testbird' is a prefix of 'testbird-w1', so the first check alone would also pass on the
  // worker's name. This second check is what shows the worker was skipped.
  check_lacks(r.stdout_, "testbird-w1",
              "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

// ---- Polling ----

void native_poll_and_deliver() {
  TempHome home = setup_home();
  // The poll child gets --setup and --once. The test later relies on it ending by itself after the
  // delivery, because wait_with_output waits for it to end.
  kiv_suite::PollChild poll = started(
      kiv_suite::start_poll_child(tool_path(), home.path(), "p2ptest", {"--setup", "--once"}),
      "failed to spawn poll");
  // The only thing that lets the poll set its perch up before the delivery.
  std::this_thread::sleep_for(500ms);
  // Delivered from a separate run while the poll child is still waiting.
  RunResult deliver = started(kiv_command(home.path())
                                  .arg("deliver")
                                  .arg("p2ptest")
                                  .arg("sender")
                                  .stdin_bytes("hello via tcp\n")
                                  .run(),
                              "deliver failed");
  check_contains(deliver.stderr_, "SENT:p2ptest", "deliver should confirm SENT:p2ptest, got: ");
  // Blocks until the poll ends; its standard output must then hold the delivered body.
  RunResult polled = started(poll.wait_with_output(), "failed to wait for poll");
  check_contains(polled.stdout_, "hello via tcp",
                 "poll should have received the message, got stdout: ");
}

// A deferred send stores without waking the waiting poll; a normal send then
// wakes it, and it drains both messages and ends within the wake window.
void deferred_send_does_not_wake_idle_poll() {
  TempHome home = setup_home();
  // Declared before the poll child so that a child still running when the
  // test fails is stopped first and the reader then sees the end of its pipe.
  kiv_suite::LineCollector reader;
  // Both --setup and --once are passed, so the same poll that waits through the deferred send is
  // expected to end on the normal one.
  kiv_suite::PollChild poll = started(
      kiv_suite::start_poll_child(tool_path(), home.path(), "parent", {"--setup", "--once"}),
      "failed to spawn poll parent");
  // The stdout pipe is moved to the reader thread so output is consumed while the child runs.
  // Without a pipe the test cannot observe the child and stops here.
  std::optional<kiv_suite::UniqueFd> poll_stdout = poll.take_stdout();
  if (!poll_stdout) runner::fail("poll stdout missing");
  // Shared with the reader thread through a shared_ptr, so the buffer lives as long as either side
  // holds it. This thread only reads it through copy().
  auto captured = std::make_shared<kiv_suite::SharedLines>();
  try {
    // A failure to start the reader arrives as std::system_error and becomes a runner failure with
    // the OS error text.
    reader.start(std::move(*poll_stdout), captured);
  } catch (const std::system_error& error) {
    runner::fail("failed to spawn thread: " + kiv_suite::os_error_text(error.code()));
  }
  // What the poll's output shows now; the test's transcript notes each look.
  const auto seen = [&] {
    // A copy, so what this call returns does not change as the reader adds more output.
    std::string lines = captured->copy();
    poll.note_seen(lines);
    return lines;
  };

  // Gives the poll time to set up its perch and start waiting before the deferred send.
  std::this_thread::sleep_for(500ms);
  // With --deferred the message must be stored for parent without waking its poll.
  RunResult deferred = started(kiv_command(home.path())
                                   .arg("send")
                                   .arg("parent")
                                   .arg("notifier")
                                   .arg("--deferred")
                                   .stdin_bytes("DEFERRED_NOTICE\n")
                                   .run(),
                               "kiv send --deferred failed");
  check_exit_code(deferred.exit_code, 0,
                  "kiv send --deferred should exit 0; stderr: " + text_of(deferred.stderr_));

  // A woken poll would have printed the message or ended within these 1.5 s. Both outcomes are
  // checked below as a wake.
  std::this_thread::sleep_for(1500ms);
  // A non-blocking look at the child, giving an error, an exit, or still running.
  kiv_suite::TryWaitResult early = poll.try_wait();
  if (early.state == kiv_suite::TryWaitResult::State::kError) {
    runner::fail("try_wait failed: " + kiv_suite::os_error_text(early.error));
  }
  // Ending already means the deferred send woke the poll.
  if (early.state == kiv_suite::TryWaitResult::State::kExited) {
    runner::fail("poll child exited early after deferred send (status: " +
                 exit_status_text(early.exit) + "); stdout captured: " + seen());
  }
  // The child is still running, and its output so far must not contain the deferred body.
  check_lacks(seen(), "DEFERRED_NOTICE",
              "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: ");

  // A send without --deferred, which must wake the same waiting poll.
  RunResult normal = started(kiv_command(home.path())
                                 .arg("send")
                                 .arg("parent")
                                 .arg("notifier")
                                 .stdin_bytes("REAL_MESSAGE\n")
                                 .run(),
                             "kiv send failed");
  check_exit_code(normal.exit_code, 0,
                  "kiv send (normal) should exit 0; stderr: " + text_of(normal.stderr_));

  // The window is measured on the monotonic clock; no query is made once the
  // deadline has passed, so a child ending in the last pause counts as not woken.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  // Set only when the child ends inside the window with a successful exit.
  bool ended = false;
  // Samples the child about every 100 ms until two seconds after the normal send.
  while (std::chrono::steady_clock::now() < deadline) {
    kiv_suite::TryWaitResult state = poll.try_wait();
    if (state.state == kiv_suite::TryWaitResult::State::kError) {
      runner::fail("try_wait failed: " + kiv_suite::os_error_text(state.error));
    }
    if (state.state == kiv_suite::TryWaitResult::State::kExited) {
      // An unsuccessful exit fails at once rather than waiting out the window.
      if (!state.exit.success()) {
        runner::fail("poll should exit successfully; got: " + exit_status_text(state.exit));
      }
      ended = true;
      break;
    }
    // The pause between two samples. It ends early when the child ends, but
    // such an exit counts only when the next sample would still have been
    // made before the deadline; otherwise the pause runs its full length and
    // the loop ends with the child not woken, as with a plain sleep.
    const auto next_sample = std::chrono::steady_clock::now() + 100ms;
    // Example: with the deadline 50 ms away, next_sample lies past it. An exit seen during the
    // wait then still leads to a full sleep, the loop condition fails, and ended stays false.
    if (poll.wait_for_exit_until(next_sample) && next_sample >= deadline) {
      std::this_thread::sleep_until(next_sample);
    }
  }
  // The child is killed and waited for before the failure, so it does not outlive the test. The
  // results of that wait are ignored.
  if (!ended) {
    poll.kill();
    kiv_suite::ExitInfo ignored_exit;
    std::error_code ignored_error;
    poll.wait(ignored_exit, ignored_error);
    runner::fail("normal send did not wake poll within 2 s; captured stdout: " + seen());
  }

  // Joined only once the child has ended and its pipe can close, so every line the reader took is
  // then in captured.
  reader.join();
  const std::string lines = seen();
  // Both bodies must appear: the normal one and the deferred one drained on the same wake.
  check_contains(lines, "REAL_MESSAGE", "poll must deliver REAL_MESSAGE on normal send; got: ");
  check_contains(lines, "DEFERRED_NOTICE",
                 "on wake, poll should drain all messages incl. deferred; got: ");
}

void native_spool_fallback() {
  TempHome home = setup_home();
  // No poll runs during this delivery. The poll started later, with --once but without --setup,
  // must find the message already stored.
  started(kiv_command(home.path()).arg("setup").arg("spooltest").run(), "setup spooltest failed");
  RunResult deliver = started(kiv_command(home.path())
                                  .arg("deliver")
                                  .arg("spooltest")
                                  .arg("sender2")
                                  .stdin_bytes("spooled message\n")
                                  .run(),
                              "deliver to spooltest failed");
  // Only the exit code of the delivery is required here, with no SENT check.
  check_exit_code_plain(deliver.exit_code, 0);
  kiv_suite::PollChild poll =
      started(kiv_suite::start_poll_child(tool_path(), home.path(), "spooltest", {"--once"}),
              "failed to spawn poll for spool test");
  RunResult polled = started(poll.wait_with_output(), "failed to wait for poll spool");
  // Either the body or the reply-to line naming sender2 counts as receipt.
  check_contains_either(polled.stdout_, "spooled message", "__REPLY_TO__:sender2",
                        "poll should have received the spooled message, got stdout: ");
}

// ---- Identity resolution ----

// One run of a resolution test: the command, without KIV_SESSION_ID, is
// expected to exit 1 and say that it could not work out the caller's perch.
struct ResolutionRun {
  // Arguments after the tool path, appended in this order.
  std::vector<std::string> args;
  std::optional<std::string> input = std::nullopt;  // standard input, if any
  std::string_view start_failure;                   // the start check's message
  std::string_view exit_message;                    // "... should exit 1 when resolution fails"
  std::string_view error_message;                   // the resolution text check's message
  // When set: standard error must not hold the argument parser's "Usage:".
  std::optional<std::string_view> usage_message = std::nullopt;
};

// Runs `run` against `home` and makes its checks, in this order: exit code
// 1, the resolution error on standard error, no usage error. Failures point
// at the caller's line.
RunResult check_resolution_error(const path& home, const ResolutionRun& run,
                                 Where where = Where::current()) {
  ToolCommand command = kiv_command(home);
  // Each argument is appended in order, after which the environment and input are adjusted.
  for (const std::string& arg : run.args) command.arg(arg);
  // Removed even when the test process itself has the variable set, so the child starts without
  // it.
  command.env_remove(std::string(kSessionVariable));
  // Runs with no input field set get no explicit standard input.
  if (run.input) command.stdin_bytes(*run.input);
  RunResult r = started(command.run(where), run.start_failure, where);
  check_exit_code(r.exit_code, 1, run.exit_message, where);
  check_contains(r.stderr_, kResolutionError, run.error_message, where);
  // Only runs with usage_message set make this third check.
  if (run.usage_message) check_lacks(r.stderr_, "Usage:", *run.usage_message, where);
  // Returned so callers can add checks of their own, as the deliver test does for its command
  // hint.
  return r;
}

// Only the target is given. Without a sender and without KIV_SESSION_ID, deliver must fail to
// resolve the caller.
void native_deliver_without_from_arg_resolution_error() {
  TempHome home = setup_home();
  started(kiv_command(home.path()).arg("setup").arg("targetid").run(), "setup failed");
  RunResult r = check_resolution_error(
      home.path(),
      {.args = {"deliver", "targetid"},
       .input = "test message\n",
       .start_failure = "deliver without from failed",
       .exit_message = "deliver without from should exit 1 when resolution fails",
       .error_message = "deliver without from stderr should contain resolution error, got: "});
  // Beyond the shared checks, the error must point the user to kiv send.
  check_contains(r.stderr_, "kiv send", "error should contain command hint, got: ");
  cleanup_run(home.path(), "stop", "targetid");
}

// The two-argument form used in native_deliver must keep working next to the resolving
// one-argument form.
void native_deliver_with_both_args_backward_compat() {
  TempHome home = setup_home();
  started(kiv_command(home.path()).arg("setup").arg("recvbc").run(), "setup failed");
  RunResult r = started(kiv_command(home.path())
                            .arg("deliver")
                            .arg("recvbc")
                            .arg("frombc")
                            .stdin_bytes("compat test\n")
                            .run(),
                        "deliver with both args failed");
  check_exit_code(r.exit_code, 0, "deliver with both args should exit 0");
  check_contains(r.stderr_, "SENT:recvbc", "deliver with both args should succeed, got: ");
  cleanup_run(home.path(), "stop", "recvbc");
}

// reply with only a target must try to resolve the caller and fail.
void native_reply_without_my_id_resolution_error() {
  TempHome home = setup_home();
  check_resolution_error(
      home.path(), {.args = {"reply", "sometarget"},
                    .input = "reply body\n",
                    .start_failure = "reply without my_id failed",
                    .exit_message = "reply without my_id should exit 1 when resolution fails",
                    .error_message = "reply without my_id should show resolution error, got: "});
}

// send with only a target must fail the same way as deliver without a sender.
void native_send_without_from_resolution_error() {
  TempHome home = setup_home();
  check_resolution_error(
      home.path(), {.args = {"send", "sometarget"},
                    .input = "send body\n",
                    .start_failure = "send without from failed",
                    .exit_message = "send without from should exit 1 when resolution fails",
                    .error_message = "send without from should show resolution error, got: "});
}

// reboot is given no id and no standard input.
void native_reboot_without_id_resolution_error() {
  TempHome home = setup_home();
  check_resolution_error(
      home.path(), {.args = {"reboot"},
                    .start_failure = "reboot without id failed",
                    .exit_message = "reboot without id should exit 1 when resolution fails",
                    .error_message = "reboot without id should show resolution error, got: "});
}

// Only the absence of a usage error is judged. Exit code and resolution text are not checked, and
// either capitalisation of the usage marker fails the test.
void native_live_commune_without_self_id_resolution_error() {
  TempHome home = setup_home();
  RunResult r = started(kiv_command(home.path())
                            .arg("live")
                            .arg("commune")
                            .arg("hello")
                            .env_remove(std::string(kSessionVariable))
                            .stdin_bytes("world")
                            .run(),
                        "commune without self_id failed");
  check_lacks_both(r.stderr_, "Usage:", "usage:",
                   "commune without self_id should not produce the argument parser's usage "
                   "error, got: ");
}

// The id is given explicitly, so argument parsing must succeed even without KIV_SESSION_ID.
void native_live_commune_with_explicit_id() {
  TempHome home = setup_home();
  started(kiv_command(home.path()).arg("setup").arg("communer").run(), "setup failed");
  RunResult r = started(kiv_command(home.path())
                            .arg("live")
                            .arg("commune")
                            .arg("communer")
                            .env_remove(std::string(kSessionVariable))
                            .stdin_bytes("my commune message")
                            .run(),
                        "commune with explicit id failed");
  check_lacks(r.stderr_,
              "Usage:", "commune with explicit id should not produce usage error, got: ");
  cleanup_run(home.path(), "stop", "communer");
}

// Sets usage_message, so the usage check runs in addition to the exit code and resolution text.
void native_live_psyche_download_without_self_id_resolution_error() {
  TempHome home = setup_home();
  check_resolution_error(
      home.path(),
      {.args = {"live", "psyche-download"},
       .start_failure = "psyche-download without self_id failed",
       .exit_message = "psyche-download without self_id should exit 1 when resolution fails",
       .error_message = "psyche-download without self_id should show resolution error, got: ",
       .usage_message = "psyche-download without self_id should not show the argument parser's "
                        "usage error, got: "});
}

// With true as its only argument, signoff must still try resolution and fail with the resolution
// error, not a parser complaint.
void native_live_signoff_with_true_as_first_arg() {
  TempHome home = setup_home();
  check_resolution_error(
      home.path(),
      {.args = {"live", "signoff", "true"},
       .start_failure = "signoff true failed",
       .exit_message = "signoff true should exit 1 when resolution fails",
       .error_message = "signoff true should attempt resolution and show error, got: ",
       .usage_message = "signoff true should not show the argument parser's usage error, got: "});
}

// ---- The table ----

// One row: the name's position in the original test source is fixed (the
// listing reports it), whatever the layout of this file.
runner::TestEntry entry(std::string name, std::uint64_t line, void (*body)()) {
  runner::TestEntry e;
  // The name spans columns 4 to 4 plus its length. For native_setup, 12 characters, that is 4 to
  // 16.
  e.desc.start_col = 4;
  // Computed before name is moved into desc; in the reverse order size() would read a moved-from
  // string.
  e.desc.end_col = 4 + name.size();
  e.desc.name = std::move(name);
  e.desc.source_file = "tests/native_kiv.cpp";
  // Start and end both take the given number, so each test is reported as a single-line span.
  e.desc.start_line = line;
  e.desc.end_line = line;
  e.desc.test_type = runner::TestType::kIntegration;
  // A tool run that ended with the launcher's error status fails a test
  // that would otherwise pass.
  e.fn = [body] {
    // Clears any launcher error left by an earlier test, so only the runs of this body count.
    kiv_suite::forget_launcher_error();
    body();
    // Checked after the whole body, so a launcher error from any of its tool runs fails the test
    // even when every check passed.
    kiv_suite::fail_on_launcher_error();
    // What the test's checks leave alone, against its snapshot.
    kiv_suite::judge_snapshot();
  };
  // The lambda holds only the function pointer, so the entry owns no other state.
  return e;
}

// Sorted by name in byte order, the order in which the runner receives it.
runner::TestTable test_table() {
  // Each row pairs the reported name with its body and the fixed position passed to entry. A new
  // test must be placed in byte order of its name.
  return {
      entry("deferred_send_does_not_wake_idle_poll", 380, deferred_send_does_not_wake_idle_poll),
      entry("native_cleanup_session_empty", 133, native_cleanup_session_empty),
      entry("native_deliver", 163, native_deliver),
      entry("native_deliver_no_target", 194, native_deliver_no_target),
      entry("native_deliver_with_both_args_backward_compat", 613,
            native_deliver_with_both_args_backward_compat),
      entry("native_deliver_without_from_arg_resolution_error", 574,
            native_deliver_without_from_arg_resolution_error),
      entry("native_list_empty", 59, native_list_empty),
      entry("native_live_commune_with_explicit_id", 746, native_live_commune_with_explicit_id),
      entry("native_live_commune_without_self_id_resolution_error", 723,
            native_live_commune_without_self_id_resolution_error),
      entry("native_live_psyche_download_without_self_id_resolution_error", 777,
            native_live_psyche_download_without_self_id_resolution_error),
      entry("native_live_signoff_with_true_as_first_arg", 807,
            native_live_signoff_with_true_as_first_arg),
      entry("native_poll_and_deliver", 322, native_poll_and_deliver),
      entry("native_reboot_without_id_resolution_error", 696,
            native_reboot_without_id_resolution_error),
      entry("native_reply", 218, native_reply),
      entry("native_reply_without_my_id_resolution_error", 646,
            native_reply_without_my_id_resolution_error),
      entry("native_send_without_from_resolution_error", 671,
            native_send_without_from_resolution_error),
      entry("native_session_resume_empty", 148, native_session_resume_empty),
      entry("native_session_resume_skip_worker", 268, native_session_resume_skip_worker),
      entry("native_setup", 78, native_setup),
      entry("native_spool_fallback", 521, native_spool_fallback),
      entry("native_stop_all", 115, native_stop_all),
      entry("native_stop_nonexistent", 98, native_stop_nonexistent),
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The whole table and the command-line arguments go to the runner. The exit status is up to
  // test_main_static, and if it returns, main reports 0.
  runner::test_main_static(test_table(), argc, argv);
  return 0;
}
