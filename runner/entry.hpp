#pragma once
// The runner's entry points.

#include <chrono>
#include <string>
#include <vector>

#include "runner/base/environment.hpp"
#include "runner/base/output_sink.hpp"
#include "runner/base/test_descriptor.hpp"

namespace runner {

// Everything a run reads from its surroundings, so that the whole runner can
// be driven in-process by tests.
struct RunContext {
  OutputSink& out;  // report text
  OutputSink& err;  // error messages and fatal notices
  const Environment& env;
  // How long a test runs in a parallel run before it gets a running-long notice.
  std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
  // Whether this is the process itself: runs and listings then ignore
  // SIGPIPE (a closed console is an I/O error), and runs stop cleanly on
  // SIGINT, SIGTERM and SIGHUP. Off for runs driven in-process by tests.
  bool handle_process_signals = false;
  // Set when a stop signal ended the run: the process is to end by it.
  int stopped_by_signal = 0;
};

// Parses `args` (args[0] is the program name), then prints help, lists or runs
// `table`. Returns the process exit status (0 or 101); fatal errors are
// reported on ctx.err and also give 101.
int run_tests_main(const std::vector<std::string>& args, const TestTable& table, RunContext& ctx);

// The entry for static tables: reads the process arguments, runs, and ends the
// process with status 101 unless help, a listing or a successful run, or by
// the signal that stopped the run.
void test_main_static(const TestTable& table, int argc, char** argv);

}  // namespace runner
