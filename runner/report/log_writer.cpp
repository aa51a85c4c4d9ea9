/*
 * Writes one log line per listed entry and per finished test to the owned file sink, ignoring the
 * tally.
 */
#include "runner/report/log_writer.hpp"

#include "runner/report/log_lines.hpp"

namespace runner::report {

void LogWriter::test_listed(const TestDescriptor& desc, std::string_view kind) {
  file_->write(listing_log_line(kind, desc.name));
}

void LogWriter::test_finished(const TestResult& result, const RunTally&) {
  file_->write(log_line(result));
}

}  // namespace runner::report
