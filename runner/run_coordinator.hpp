#pragma once
// A run and a listing as the coordinating thread drives them: selection,
// order, the serial and parallel loops, the tally and the report events.

#include <chrono>

#include "runner/base/output_sink.hpp"
#include "runner/base/run_options.hpp"
#include "runner/base/test_descriptor.hpp"
#include "runner/report/report_writer.hpp"

namespace runner {

struct RunSurroundings {
  // How long a test runs in a parallel run before it gets a running-long notice.
  std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
};

// Runs the selected tests of `table` on options.run.thread_count threads, reporting to `writer`
// and, when given, writing the log lines to `log_file`. Returns what run finished returned. Report
// and log failures throw IoError; fatal errors throw FatalError.
bool run_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
               OutputSink* log_file, const RunSurroundings& surroundings);

// Lists the selected entries of `table` to `writer` and `log_file`.
void list_tests(const RunOptions& options, const TestTable& table, report::ReportWriter& writer,
                OutputSink* log_file);

}  // namespace runner
