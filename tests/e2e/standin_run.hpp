#pragma once
// Running native_kiv_standin from an end-to-end test: a clean environment
// (none of the report, shard or Bazel variables of the surrounding CI job),
// its output collected, and what a run may leave behind (processes, homes).

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"
#include "test_support/shell.hpp"

namespace e2e {

// The test process's environment without the variables that change what
// the runner writes (KIVTEST_*, XML_OUTPUT_FILE, GITHUB_ACTIONS, TEST_*,
// TESTBRIDGE_*) or what the record holds (the caller's own KIV_* and QEL_*,
// such as a CI job's settings), with `extra` added; KIVTEST_RECORD_ENV records the
// values of KIV_STANDIN_* unless `extra` sets it.
std::vector<std::string> clean_environment(const std::map<std::string, std::string>& extra);

// A tag that marks the processes of one run (KIV_STANDIN_TAG).
std::string unique_tag();

// Processes whose environment carries KIV_STANDIN_TAG=`tag`, as
// "<pid> <command line>".
std::vector<std::string> processes_tagged(const std::string& tag);

// The tagged processes that are runs of the stand-in tool: not the runner,
// nor a shell or a tee that a test put around it.
std::vector<pid_t> tool_pids_tagged(const std::string& tag);

// The names in `dir`.
std::vector<std::string> entries_of(const std::filesystem::path& dir);

// What a run left in the TMPDIR it was given: the names in `dir`, less the
// files that ThreadSanitizer's runtime makes there for a moment while a
// process starts (a tool killed in that moment leaves one; it is the
// sanitizer's, not the runner's).
std::vector<std::string> left_in_tmpdir(const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);

// A started native_kiv_standin, its standard output and error collected.
class StandinRun {
 public:
  using Clock = std::chrono::steady_clock;

  // Where the runner's standard output goes: a pipe, or a pipe of one page
  // that the test can fill (fill_stdout) to stall the console.
  enum class Console { kPipe, kStallable };

  // `launcher` (absolute program path first) starts native_kiv_standin and
  // must exec it, as nohup does, so that the pid stays the runner's.
  StandinRun(const std::vector<std::string>& args, std::vector<std::string> env,
             const std::vector<std::string>& launcher = {}, Console console = Console::kPipe);
  // Collects output until `condition` holds or `limit` passes; true when it holds.
  bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);
  // Collects output for `span`.
  void pump_for(std::chrono::milliseconds span);
  void signal(int signo) { child_->process.signal(signo); }
  // Signals the whole process group the run was started in, as a terminal
  // signals its foreground job.
  void signal_group(int signo) { ::kill(-child_->process.pid(), signo); }
  // With Console::kStallable: fills the console pipe up, so that the
  // runner's next write waits for a reader that does not read (until the
  // test pumps again). The filler bytes are kFiller; out() keeps them.
  void fill_stdout();
  static constexpr char kFiller = '\x01';
  // Before any pump: reads standard output up to and with the first line
  // feed, then closes the parent's end (a reader that goes away).
  std::string read_line_and_close_stdout();
  // Waits until the runner has ended, reading none of its output; false
  // when it has not after `limit`.
  bool await_end_without_reading(std::chrono::seconds limit) {
    return child_->process.wait_for_exit_until(Clock::now() + limit);
  }
  // Collects the rest and waits for the end; the wait status.
  process::ExitInfo finish(std::chrono::seconds limit = std::chrono::seconds(60));

  const std::string& out() { return drain().bytes(process::Stream::kStdout); }
  const std::string& err() { return drain().bytes(process::Stream::kStderr); }

 private:
  process::OutputDrain& drain();

  std::optional<process::SpawnedChild> child_;
  process::UniqueFd filler_;                   // a non-blocking writer of the stallable console
  std::optional<process::OutputDrain> drain_;  // made at the first pump
};

using ::test_support::CommandResult;
using ::test_support::shell_quote;
using ::test_support::tool_available;

// `text` without the filler bytes of a stalled console.
std::string without_filler(const std::string& text);

// What jq prints for `filter` over `file` (one JSON value per line), or
// nothing when jq is not installed; "jq failed: ..." when jq fails (a line
// that is not JSON).
std::optional<std::string> jq(const std::filesystem::path& file, const std::string& filter);

// Runs `command` through the shell, its standard error with its output.
CommandResult shell(const std::string& command);

// What xmllint says of `document` against each JUnit schema it fails, one
// entry per schema; empty when it is valid, or when xmllint is not
// installed. A document with the elements of retried tries (<flakyFailure>,
// <rerunFailure> and their error forms) is checked against the xunit schema
// only, since the junit-4 schema does not know them; any other against both.
std::vector<std::string> junit_schema_errors(const std::filesystem::path& document);

}  // namespace e2e
