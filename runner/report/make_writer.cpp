#include "runner/report/make_writer.hpp"

#include "runner/report/json_writer.hpp"
#include "runner/report/junit_writer.hpp"
#include "runner/report/pretty_writer.hpp"
#include "runner/report/terse_writer.hpp"
#include "runner/terminal/colour_choice.hpp"

namespace runner::report {

std::unique_ptr<ReportWriter> make_console_writer(OutputFormat format,
                                                  std::unique_ptr<terminal::Terminal> terminal,
                                                  const WriterSettings& settings) {
  if (format == OutputFormat::kTerse) return std::make_unique<TerseWriter>(std::move(terminal));
  return std::make_unique<PrettyWriter>(std::move(terminal), settings.multi_threaded,
                                        settings.time_options);
}

std::unique_ptr<ReportWriter> make_document_writer(OutputFormat format,
                                                   std::unique_ptr<OutputSink> out) {
  if (format == OutputFormat::kJunit) return std::make_unique<JunitWriter>(std::move(out));
  return std::make_unique<JsonWriter>(std::move(out));
}

std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format, OutputSink& out,
                                              const Environment& env, const ColourChoice& colour,
                                              const WriterSettings& settings) {
  switch (format) {
    case OutputFormat::kJson:
    case OutputFormat::kJunit:
      return make_document_writer(format, std::make_unique<SinkRef>(out));
    case OutputFormat::kPretty:
    case OutputFormat::kTerse:
      break;
  }
  std::unique_ptr<terminal::Terminal> terminal =
      terminal::use_colour(colour.config, colour.no_capture, out.is_terminal())
          ? terminal::choose_terminal(out, env)
          : std::make_unique<terminal::PlainTerminal>(out);
  return make_console_writer(format, std::move(terminal), settings);
}

std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format, OutputSink& out) {
  if (format == OutputFormat::kJson) {
    return make_document_writer(format, std::make_unique<SinkRef>(out));
  }
  // The JUnit document has no listing form.
  return make_console_writer(format == OutputFormat::kTerse ? format : OutputFormat::kPretty,
                             std::make_unique<terminal::PlainTerminal>(out), {});
}

}  // namespace runner::report
