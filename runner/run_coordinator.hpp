#pragma once
// A run and a listing as the coordinating thread drives them: selection,
// order, the serial and parallel loops, the tally and the report events.

#include <chrono>
#include <memory>
#include <optional>

#include "runner/base/run_options.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/result_channel.hpp"

namespace runner {

struct RunSurroundings {
  // How long a test runs in a parallel run before it gets a running-long notice.
  std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
  // The channel the workers send on; a stop posted to it stops the run. A
  // channel of the run's own when null.
  std::shared_ptr<ResultChannel> channel;
};

struct RunEnd {
  bool success = false;           // what run finished returned
  std::optional<int> stopped_by;  // the signal that stopped the run
  bool tests_left_running = false;
};

// Runs the selected tests of `table` on options.run.thread_count threads,
// reporting to `writer` (every report: console, log and files).
//
// A run that ends before its tests do (a stop, fail-fast, a report error, a
// fatal error) first runs every registered cleanup (run_all_cleanups), so
// that no tool process or temporary home of a running test outlives it, and
// still calls run finished. A stopped run reports every test still running
// as failed with "stopped by <SIGNAL> while running", in start order, with
// the output it captured so far; tests that never started are in no count.
// The coordinator never waits for a worker that has not sent its result.
//
// Report failures are rethrown as IoError after run finished was called (the
// writer decides which members still get it). Fatal errors are rethrown as
// FatalError at once, after the cleanups: the run is abandoned as it stands.
RunEnd run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                 const RunSurroundings& surroundings);

// Lists the selected entries of `table` to `writer`.
void list_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer);

}  // namespace runner
