/*
 * Starts /bin/true with the runner's process environment, with standard input and error inherited
 * and standard output on a pipe, reads that pipe to its end, then reaps the child and returns its
 * exit code.
 */
#include "bench/runner/spawn_true.hpp"

#include "process/output_drain.hpp"
#include "process/spawn.hpp"
#include "runner/base/environment.hpp"

namespace runner_bench {

int run_true_and_drain() {
  process::SpawnRequest request;
  request.program = "/bin/true";
  request.env = runner::process_environment_entries();
  request.in = process::Stdio::kInherit;
  request.err = process::Stdio::kInherit;
  std::error_code error;
  std::optional<process::SpawnedChild> child = process::spawn_child(request, error);
  // A failure to spawn and a failure to wait both return -1.
  if (!child) return -1;
  // The empty UniqueFd means no stderr pipe, since stderr is inherited.
  process::OutputDrain io(std::move(child->out), process::UniqueFd());
  io.pump(std::nullopt);
  process::ExitInfo exit;
  if (!child->process.wait(exit, error)) return -1;
  return exit.code();
}

}  // namespace runner_bench
