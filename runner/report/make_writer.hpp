#pragma once
// Creates the report writer for a format.

#include <memory>
#include <optional>

#include "runner/base/run_options.hpp"
#include "runner/base/time_options.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/terminal/terminal.hpp"

namespace runner::report {

struct WriterSettings {
  bool use_color = false;
  bool multi_threaded = false;
  std::optional<TimeOptions> time_options;  // only when time reporting is on
};

// The writer for a run in `format`, writing through `terminal`.
std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format,
                                              std::unique_ptr<terminal::Terminal> terminal,
                                              const WriterSettings& settings);

// The writer for a listing: never coloured, not multi-threaded, no time
// options; the JUnit format lists with the pretty writer.
std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format,
                                                  std::unique_ptr<terminal::Terminal> terminal);

}  // namespace runner::report
