#pragma once
// A run and a listing as the coordinating thread drives them: selection,
// order, the serial and parallel loops, the tally and the report events.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Called when a fatal error ends the run, before the tests still running
  // are reported: leaves only the report files to be completed (the console
  // is abandoned where it stands).
  std::function<void()> on_fatal_error{};
};

struct RunEnd {
  bool success = false;           // what run finished returned
  std::optional<int> stopped_by;  // the signal that stopped the run
  bool tests_left_running = false;
  std::vector<std::string> flaky_tests;  // the names of the tests that passed on a later try
};

// Runs the selected tests of `table` on options.run.thread_count threads,
// reporting to `writer` (every report: console, log and files).
//
// A run that ends before its tests do (a stop, fail-fast, a report error, a
// fatal error) first runs every registered cleanup (run_all_cleanups), so
// that no tool process or temporary home of a running test outlives it.
// After fail-fast, a test still running in a retry ends failed with its last
// failed try (it was reported retried); the other tests still running are
// not reported. Otherwise the results that had arrived count as they are and
// every test still running is reported failed, in start order, with the
// output it captured so far: "stopped by <SIGNAL> while running" when a stop
// signal came (it outranks any error), else "not finished: io error: ..."
// or "not finished: fatal error: ...". Tests that never started are in no
// count. The coordinator never waits for a worker that has not sent its
// result. A stop posted to the channel while an error was ending the run
// (a console write that gave up because of it) counts as the stop.
//
// Run finished is always called once the run started, also after a fatal
// error (which first calls surroundings.on_fatal_error); after an output or
// fatal error the tally is cut short, so the run does not pass. Then the
// first report or fatal error is rethrown, as IoError or FatalError.
RunEnd run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                 const RunSurroundings& surroundings);

// Lists the selected entries of `table` to `writer`.
void list_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer);

}  // namespace runner
