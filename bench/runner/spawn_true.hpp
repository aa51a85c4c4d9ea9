#pragma once
// The work of one child-process benchmark test: start /bin/true with its
// standard output on a pipe, drain the pipe and wait for the child.

namespace runner_bench {

// Returns the child's exit status, or -1 when it could not be run.
int run_true_and_drain();

}  // namespace runner_bench
