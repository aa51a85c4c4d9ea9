#pragma once
// Creates the report writer for a format.

#include <memory>
#include <optional>

#include "runner/report/report_writer.hpp"
#include "runner/report/terminal.hpp"
#include "runner/run_options.hpp"
#include "runner/time_options.hpp"

namespace runner::report {

struct WriterSettings {
  bool use_color = false;
  bool multi_threaded = false;
  std::optional<TimeOptions> time_options;  // only when time reporting is on
};

// The writer for a run in `format`, writing through `terminal`.
std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format,
                                              std::unique_ptr<Terminal> terminal,
                                              const WriterSettings& settings);

// The writer for a listing: never coloured, not multi-threaded, no time
// options; the JUnit format lists with the pretty writer.
std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format,
                                                  std::unique_ptr<Terminal> terminal);

}  // namespace runner::report
