/*
 * Builds GitHub workflow command lines for tests that failed, were flaky, or left processes
 * running. annotation_line decides whether a result is described by its final outcome or by its
 * first failed try, failure_message picks the message text, and command_line assembles
 * "::<command> [file=...,line=...,col=...,]title=...::<message>" with the escaping from escape.
 * AnnotationWriter collects these lines in test_finished and writes them only in run_finished, so
 * they come after all other output.
 */
#include "runner/report/github_annotations.hpp"

namespace runner::report {
namespace {

// Property values also escape ':' and ',' because those characters separate the properties; for
// example, "a:b%" becomes "a%3Ab%25" as a property and "a:b%25" as data.
std::string escape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string failure_message(const TestOutcome& outcome,
                            const std::optional<FirstNotice>& first_notice) {
  // An outcome's own message wins, then the fixed time-limit text, then the first notice's
  // message, and "test failed" comes last.
  switch (outcome.kind) {
    case TestOutcome::Kind::kFailedWithMessage:
      return outcome.message;
    case TestOutcome::Kind::kTimeLimitFailed:
      return "time limit exceeded";
    default:
      break;
  }
  if (first_notice) return first_notice->message;
  return "test failed";
}

std::string command_line(std::string_view command, const std::optional<FirstNotice>& notice,
                         std::string_view title, const std::string& message) {
  std::string line = "::" + std::string(command) + " ";
  // Without a notice the line has no location, only a title.
  if (notice) {
    line += "file=" + escape_annotation_property(notice->file) +
            ",line=" + std::to_string(notice->line) + ",col=" + std::to_string(notice->column) +
            ",";
  }
  line += "title=" + escape_annotation_property(title) +
          "::" + escape_annotation_data(std::string_view(message).substr(0, message.find('\n'))) +
          "\n";
  return line;
}

}  // namespace

std::string escape_annotation_data(std::string_view text) { return escape(text, false); }

std::string escape_annotation_property(std::string_view text) { return escape(text, true); }

std::string annotation_line(const TestResult& result) {
  // A result that failed every try is not flaky, so it falls through to its own final outcome
  // below.
  if (result.flaky && !result.failed_tries.empty()) {
    // Where and why its first try failed; an error only when flaky tests
    // fail the run.
    const FailedTry& first = result.failed_tries.front();
    // The first failed try supplies both the place and the message; the command is an error only
    // if the final outcome still counts as a failure.
    return command_line(result.outcome.is_failure() ? "error" : "warning", first.first_notice,
                        result.desc.name + " (flaky)",
                        failure_message(first.outcome, first.first_notice));
  }
  return command_line("error", result.first_notice, result.desc.name,
                      failure_message(result.outcome, result.first_notice));
}

void AnnotationWriter::test_finished(const TestResult& result, const RunTally&) {
  // A passing test that is not flaky gets no line here, but it can still get the leak warnings
  // below.
  if (result.outcome.is_failure() || result.flaky) lines_.push_back(annotation_line(result));
  // A leak is a warning on the test, one per process; a test that a leak
  // failed (KIVTEST_LEAKS=fail) has its error above as well.
  for (const LeakedProcess& process : all_leaked(result)) {
    // Leak warnings have no location, because there is no notice to take one from.
    lines_.push_back(command_line("warning", std::nullopt, result.desc.name + " (leaked)",
                                  "left a process running after the test: pid " +
                                      std::to_string(process.pid) + " " + process.command +
                                      " (started by " + process.started_by + ")"));
  }
}

bool AnnotationWriter::run_finished(const RunTally& tally) {
  for (const std::string& line : lines_) {
    out_->write(line);
    // Flushes after each line.
    out_->flush();
  }
  // The result comes from the tally, not from whether any lines were written.
  return tally.succeeded();
}

}  // namespace runner::report
