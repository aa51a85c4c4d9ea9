/*
 * Builds the lines of the --logfile log. A finished test gives its outcome word, its name and,
 * when an execution time is known, the time in angle brackets. A stress-run test instead gives ok
 * or failed, its name and the stress result note. A listed entry gives its kind and name.
 */
#include "runner/report/log_lines.hpp"

#include "runner/report/stress_text.hpp"
#include "runner/report/time_text.hpp"

namespace runner::report {
namespace {

// A failure or ignore message becomes part of the word, so it comes before the name, as in
// "failed: wrong marker native_setup".
std::string log_word(const TestResult& result) {
  using Kind = TestOutcome::Kind;
  switch (result.outcome.kind) {
    case Kind::kPassed:
      return "ok";
    case Kind::kFailed:
      return "failed";
    case Kind::kFailedWithMessage:
      return "failed: " + result.outcome.message;
    case Kind::kIgnored:
      if (result.desc.ignore_message) return "ignored: " + *result.desc.ignore_message;
      return "ignored";
    case Kind::kBench:
      return "bench";
    case Kind::kTimeLimitFailed:
      // A time-limit failure shares the fallback after the switch.
      break;
  }
  return "failed (time limit exceeded)";
}

}  // namespace

std::string log_line(const TestResult& result) {
  // Only is_failure chooses the word here, so outcome and ignore messages never appear in a stress
  // line.
  if (result.stress) {
    // A stress run's test: its word and how its repetitions went.
    std::string line = std::string(result.outcome.is_failure() ? "failed " : "ok ") +
                       result.desc.name + " " + stress_result_note(*result.stress);
    if (result.exec_time) line += " <" + exec_time_text(*result.exec_time) + ">";
    return line + "\n";
  }
  std::string line = log_word(result) + " " + result.desc.name;
  if (result.exec_time) line += " <" + exec_time_text(*result.exec_time) + ">";
  line += "\n";
  return line;
}

std::string listing_log_line(std::string_view kind, std::string_view name) {
  return std::string(kind) + " " + std::string(name) + "\n";
}

}  // namespace runner::report
