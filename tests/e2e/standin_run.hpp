#pragma once
// Running native_kiv_standin from an end-to-end test: a clean environment
// (none of the report, shard or Bazel variables of the surrounding CI job),
// its output collected, and what a run may leave behind (processes, homes).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"

namespace e2e {

// The test process's environment without the variables that change what
// the runner writes (KIVTEST_*, XML_OUTPUT_FILE, GITHUB_ACTIONS, TEST_*,
// TESTBRIDGE_*), with `extra` added.
std::vector<std::string> clean_environment(const std::map<std::string, std::string>& extra);

// A tag that marks the processes of one run (KIV_STANDIN_TAG).
std::string unique_tag();

// Processes whose environment carries KIV_STANDIN_TAG=`tag`, as
// "<pid> <command line>".
std::vector<std::string> processes_tagged(const std::string& tag);

// The tagged processes that are tool runs, not the runner itself.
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

  // `launcher` (absolute program path first) starts native_kiv_standin and
  // must exec it, as nohup does, so that the pid stays the runner's.
  StandinRun(const std::vector<std::string>& args, std::vector<std::string> env,
             const std::vector<std::string>& launcher = {});
  // Collects output until `condition` holds or `limit` passes; true when it holds.
  bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);
  // Collects output for `span`.
  void pump_for(std::chrono::milliseconds span);
  void signal(int signo) { child_->process.signal(signo); }
  // Before any pump: reads standard output up to and with the first line
  // feed, then closes the parent's end (a reader that goes away).
  std::string read_line_and_close_stdout();
  // Collects the rest and waits for the end; the wait status.
  process::ExitInfo finish(std::chrono::seconds limit = std::chrono::seconds(60));

  const std::string& out() { return drain().bytes(process::Stream::kStdout); }
  const std::string& err() { return drain().bytes(process::Stream::kStderr); }

 private:
  process::OutputDrain& drain();

  std::optional<process::SpawnedChild> child_;
  std::optional<process::OutputDrain> drain_;  // made at the first pump
};

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `command` through the shell.
CommandResult shell(const std::string& command);

bool tool_available(const std::string& name);

// What xmllint says of `document` against each JUnit schema it fails, one
// entry per schema; empty when it is valid against both, or when xmllint is
// not installed.
std::vector<std::string> junit_schema_errors(const std::filesystem::path& document);

std::string shell_quote(const std::string& text);

}  // namespace e2e
