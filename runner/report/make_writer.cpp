#include "runner/report/make_writer.hpp"

#include "runner/report/json_writer.hpp"
#include "runner/report/junit_writer.hpp"
#include "runner/report/pretty_writer.hpp"
#include "runner/report/terse_writer.hpp"
#include "runner/terminal/colour_choice.hpp"

namespace runner::report {

// Every choice by format below is a switch without a default: a new format
// that is not given its place in each of them fails to build (-Werror=switch,
// on in every build). A case in the wrong switch still builds and takes the
// fallback after it: make_writer_test.cpp shows each format's own bytes.

std::unique_ptr<ReportWriter> make_console_writer(OutputFormat format,
                                                  std::unique_ptr<terminal::Terminal> terminal,
                                                  const WriterSettings& settings) {
  switch (format) {
    case OutputFormat::kTerse:
      return std::make_unique<TerseWriter>(std::move(terminal), settings.launcher,
                                           settings.stress_progress);
    case OutputFormat::kPretty:
    case OutputFormat::kJson:  // JSON and JUnit never come here: not console formats
    case OutputFormat::kJunit:
      break;
  }
  return std::make_unique<PrettyWriter>(std::move(terminal), settings.multi_threaded,
                                        settings.time_options, settings.launcher,
                                        settings.stress_progress);
}

std::unique_ptr<ReportWriter> make_document_writer(OutputFormat format,
                                                   std::unique_ptr<OutputSink> out) {
  switch (format) {
    case OutputFormat::kJunit:
      return std::make_unique<JunitWriter>(std::move(out));
    case OutputFormat::kJson:
    case OutputFormat::kPretty:  // pretty and terse never come here: not documents
    case OutputFormat::kTerse:
      break;
  }
  return std::make_unique<JsonWriter>(std::move(out));
}

bool is_console_format(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPretty:
    case OutputFormat::kTerse:
      return true;
    case OutputFormat::kJson:
    case OutputFormat::kJunit:
      return false;
  }
  return false;  // not reached: every format has its case above
}

std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format, OutputSink& out,
                                              const Environment& env, const ColourChoice& colour,
                                              const WriterSettings& settings) {
  if (!is_console_format(format)) {
    return make_document_writer(format, std::make_unique<SinkRef>(out));
  }
  std::unique_ptr<terminal::Terminal> terminal =
      terminal::use_colour(colour.config, colour.no_capture, out.is_terminal())
          ? terminal::choose_terminal(out, env)
          : std::make_unique<terminal::PlainTerminal>(out);
  // The progress line of a stress run never goes to a file or a pipe.
  WriterSettings console_settings = settings;
  console_settings.stress_progress = settings.stress && out.is_terminal();
  return make_console_writer(format, std::move(terminal), console_settings);
}

std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format, OutputSink& out) {
  switch (format) {
    case OutputFormat::kJson:
      return make_document_writer(format, std::make_unique<SinkRef>(out));
    case OutputFormat::kTerse:
      return make_console_writer(format, std::make_unique<terminal::PlainTerminal>(out), {});
    case OutputFormat::kPretty:
    case OutputFormat::kJunit:  // the JUnit document has no listing form
      break;
  }
  return make_console_writer(OutputFormat::kPretty, std::make_unique<terminal::PlainTerminal>(out),
                             {});
}

}  // namespace runner::report
