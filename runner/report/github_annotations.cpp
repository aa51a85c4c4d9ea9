#include "runner/report/github_annotations.hpp"

namespace runner::report {
namespace {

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

std::string failure_message(const TestResult& result) {
  switch (result.outcome.kind) {
    case TestOutcome::Kind::kFailedWithMessage:
      return result.outcome.message;
    case TestOutcome::Kind::kTimeLimitFailed:
      return "time limit exceeded";
    default:
      break;
  }
  if (result.first_notice) return result.first_notice->message;
  return "test failed";
}

}  // namespace

std::string escape_annotation_data(std::string_view text) { return escape(text, false); }

std::string escape_annotation_property(std::string_view text) { return escape(text, true); }

std::string annotation_line(const TestResult& result) {
  std::string line = "::error ";
  if (const auto& notice = result.first_notice) {
    line += "file=" + escape_annotation_property(notice->file) +
            ",line=" + std::to_string(notice->line) + ",col=" + std::to_string(notice->column) +
            ",";
  }
  const std::string message = failure_message(result);
  line += "title=" + escape_annotation_property(result.desc.name) +
          "::" + escape_annotation_data(std::string_view(message).substr(0, message.find('\n'))) +
          "\n";
  return line;
}

void AnnotationWriter::test_finished(const TestResult& result, const RunTally&) {
  if (result.outcome.is_failure()) lines_.push_back(annotation_line(result));
}

bool AnnotationWriter::run_finished(const RunTally& tally) {
  for (const std::string& line : lines_) {
    out_->write(line);
    out_->flush();
  }
  return tally.succeeded();
}

}  // namespace runner::report
