#pragma once
// Creates the report writers. Only the console formats (pretty, terse) get a
// terminal, and only when colour is on is it chosen from the environment
// (reading terminfo); JSON and JUnit write to their sink directly.

#include <memory>
#include <optional>
#include <string>

#include "runner/base/environment.hpp"
#include "runner/base/output_sink.hpp"
#include "runner/base/run_options.hpp"
#include "runner/base/time_options.hpp"
#include "runner/report/report_writer.hpp"
#include "runner/terminal/terminal.hpp"

namespace runner::report {

struct WriterSettings {
  bool multi_threaded = false;
  std::optional<TimeOptions> time_options;  // only when time reporting is on
  // KIVTEST_KIV_LAUNCHER as given, named after the failures; empty: none.
  std::string launcher;
  // A stress run: its progress line shows when the console is a terminal.
  bool stress = false;
  // Set by make_run_writer(): a stress run on a terminal.
  bool stress_progress = false;
};

// Whether the console is coloured: the --color option, and for "auto"
// whether output is captured (not --no-capture) and the console a terminal.
struct ColourChoice {
  ColorConfig config = ColorConfig::kAuto;
  bool no_capture = false;
};

// The console writer of a run in `format`, writing to `out` (which must
// outlive it).
std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format, OutputSink& out,
                                              const Environment& env, const ColourChoice& colour,
                                              const WriterSettings& settings);

// The console writer of a listing: never coloured, not multi-threaded, no
// time options; the JUnit format lists with the pretty writer.
std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format, OutputSink& out);

// The pretty or terse writer over `terminal` (which carries the colour);
// `format` must be one of the two.
std::unique_ptr<ReportWriter> make_console_writer(OutputFormat format,
                                                  std::unique_ptr<terminal::Terminal> terminal,
                                                  const WriterSettings& settings);

// The JSON or JUnit writer over `out`; `format` must be one of the two.
std::unique_ptr<ReportWriter> make_document_writer(OutputFormat format,
                                                   std::unique_ptr<OutputSink> out);

// Whether `format` reports on the console (pretty, terse) rather than as a
// document (JSON, JUnit): only console reports get a terminal and the GitHub
// annotations after their summary.
bool is_console_format(OutputFormat format);

}  // namespace runner::report
