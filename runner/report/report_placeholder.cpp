// Replaced by the report writers.
#include <stdexcept>

#include "runner/report/log_lines.hpp"
#include "runner/report/make_writer.hpp"

namespace runner::report {

// Each entry point in this file throws std::logic_error, so linking against it fails at the first
// run, listing or log line rather than at link time.
std::unique_ptr<ReportWriter> make_run_writer(OutputFormat, std::unique_ptr<Terminal>,
                                              const WriterSettings&) {
  throw std::logic_error("report writers not built yet");
}
std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat, std::unique_ptr<Terminal>) {
  throw std::logic_error("report writers not built yet");
}
std::string log_line(const TestResult&) { throw std::logic_error("log lines not built yet"); }
std::string listing_log_line(std::string_view, std::string_view) {
  throw std::logic_error("log lines not built yet");
}

}  // namespace runner::report
