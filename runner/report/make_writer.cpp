#include "runner/report/make_writer.hpp"

#include "runner/report/json_writer.hpp"
#include "runner/report/junit_writer.hpp"
#include "runner/report/pretty_writer.hpp"
#include "runner/report/terse_writer.hpp"

namespace runner::report {

std::unique_ptr<ReportWriter> make_run_writer(OutputFormat format,
                                              std::unique_ptr<terminal::Terminal> terminal,
                                              const WriterSettings& settings) {
  switch (format) {
    case OutputFormat::kTerse:
      return std::make_unique<TerseWriter>(std::move(terminal), settings.use_color);
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>(std::move(terminal));
    case OutputFormat::kJunit:
      return std::make_unique<JunitWriter>(std::move(terminal));
    case OutputFormat::kPretty:
      break;
  }
  return std::make_unique<PrettyWriter>(std::move(terminal), settings.use_color,
                                        settings.multi_threaded, settings.time_options);
}

std::unique_ptr<ReportWriter> make_listing_writer(OutputFormat format,
                                                  std::unique_ptr<terminal::Terminal> terminal) {
  switch (format) {
    case OutputFormat::kTerse:
      return std::make_unique<TerseWriter>(std::move(terminal), false);
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>(std::move(terminal));
    case OutputFormat::kPretty:
    case OutputFormat::kJunit:
      // The JUnit document has no listing form.
      break;
  }
  return std::make_unique<PrettyWriter>(std::move(terminal), false, false, std::nullopt);
}

}  // namespace runner::report
