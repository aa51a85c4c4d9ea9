// How kiv's own tests and benchmarks run the kiv built beside them: a child
// process with an explicit environment and piped standard streams. (The
// integration suite runs the tool under test through ToolCommand in
// tests/fixtures/, not through this.) A BuiltKivChild still running when it
// goes away is killed and reaped, so a failing test leaves no process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/group_leader.hpp"
#include "process/output_drain.hpp"
#include "process/spawn.hpp"

namespace kiv::testing {

struct RunResult {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;
  std::string err;
  bool timed_out = false;  // the safety limit ran out and the child was killed
};

class BuiltKivChild {
 public:
  // Starts `argv[0]` with `argv` and exactly the environment `env` ("NAME=value").
  BuiltKivChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~BuiltKivChild();
  BuiltKivChild(const BuiltKivChild&) = delete;
  BuiltKivChild& operator=(const BuiltKivChild&) = delete;

  pid_t pid() const { return process_.pid(); }

  // Writes all of `data` to the child's standard input and closes it.
  void send_input(std::string_view data);

  // Reads the child's output until stdout holds `needle`, the child closes
  // stdout, or `limit` passes. Returns whether stdout holds `needle`.
  bool wait_for_stdout(std::string_view needle, std::chrono::milliseconds limit);

  // The same for standard error.
  bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit);

  // Reads whatever output arrives within `duration`.
  void collect_for(std::chrono::milliseconds duration);

  // True while the child has not exited.
  bool running();

  void signal(int signo);

  // Drains both outputs to their end and waits for the exit. After `limit`
  // the child is killed (a guard against hanging tests, not a timing check).
  RunResult finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

  const std::string& out_so_far() const { return io_.bytes(process::Stream::kStdout); }

 private:
  explicit BuiltKivChild(process::SpawnedChild child);
  // Reads output until `found` holds, both outputs end, or `limit` passes.
  bool read_until(const std::function<bool()>& found, std::chrono::milliseconds limit);

  process::ChildProcess process_;
  process::OutputDrain io_;
  process::UniqueFd in_;
  std::optional<process::ExitInfo> exit_;
};

// Runs to the end with `input` on standard input.
RunResult run_built_kiv(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::string_view input = {});

}  // namespace kiv::testing
