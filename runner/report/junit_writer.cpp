/*
 * Turns collected test results into a JUnit XML document. test_finished copies each result into a
 * Record. run_finished then builds the whole suite as one string and writes it in a single flushed
 * write, after the declaration that run_started wrote. junit_names splits a test's name into a
 * class name and a test name according to its test type. The helpers in the anonymous namespace
 * build the failure, retry and output elements, and with_leaked_lines adds a system-err listing
 * leaked processes to a finished testcase string.
 */
#include "runner/report/junit_writer.hpp"

#include <cstddef>

#include "runner/report/number_text.hpp"
#include "runner/report/stress_text.hpp"
#include "runner/report/xml_escape.hpp"

namespace runner::report {
namespace {

// The class name of a unit test that sits directly in the root module.
constexpr std::string_view kRootModule = "root";

// Empty or all-whitespace text gives an empty view; "  a b " gives "a b".
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Empty output gives no element at all rather than an empty system-out.
std::string system_out_element(const std::string& output) {
  return output.empty() ? "" : "<system-out>" + cdata_text(output) + "</system-out>";
}

// "<failure" with the attributes of a failed try: its message when it has
// one, and its type.
std::string failure_start(const TestOutcome& outcome, std::string_view element = "failure") {
  // The tag is left open so that callers either close it with "/>" or add children and a closing
  // tag.
  std::string text = "<" + std::string(element);
  if (outcome.kind == TestOutcome::Kind::kFailedWithMessage) {
    text += R"( message=")" + xml_attribute(outcome.message) + "\"";
  }
  text += outcome.kind == TestOutcome::Kind::kTimeLimitFailed ? R"( type="timeout")"
                                                              : R"( type="assert")";
  return text;
}

// An earlier failed try as <flakyFailure> or <rerunFailure>, with its output.
std::string try_element(std::string_view element, const FailedTry& failed) {
  const std::string body = system_out_element(failed.output);
  // Without output the element closes itself.
  if (body.empty()) return failure_start(failed.outcome, element) + "/>";
  return failure_start(failed.outcome, element) + ">" + body + "</" + std::string(element) + ">";
}

// `testcase` (a whole <testcase> element) with the lines of the processes
// its test left running in a <system-err> at its end.
std::string with_leaked_lines(std::string testcase, const std::vector<LeakedProcess>& leaked) {
  if (leaked.empty()) return testcase;
  std::string lines;
  for (const LeakedProcess& process : leaked) lines += leaked_line(process) + "\n";
  const std::string element = "<system-err>" + cdata_text(lines) + "</system-err>";
  constexpr std::string_view kEnd = "</testcase>";
  // A self-closing case such as <testcase .../> loses its "/>" and becomes <testcase
  // ...><system-err>...</system-err></testcase>; otherwise the element goes just before the
  // closing tag. Either way, testcase must end with "/>" or "</testcase>".
  if (testcase.ends_with("/>")) {
    testcase.resize(testcase.size() - 2);
    return testcase + ">" + element + std::string(kEnd);
  }
  testcase.insert(testcase.size() - kEnd.size(), element);
  return testcase;
}

}  // namespace

// The failure message comes from stress_failure_message and its type from the first failed
// repetition. Later kept failures become rerunFailure elements, and the case's system-out holds
// the first failure's output as returned by shown_output.
std::string JunitWriter::stress_test_case(const TestDescriptor& desc, const StressRecord& stress) {
  const JunitNames names = junit_names(desc);
  const std::string start = R"(<testcase classname=")" + xml_attribute(names.class_name) +
                            R"(" name=")" + xml_attribute(names.test_name) + R"(" time=")" +
                            shortest_decimal(to_seconds(stress.total_time)) + "\"";
  if (stress.first_failed.empty()) return start + "/>";
  const FailedTry& first = stress.first_failed.front().failure;
  std::string text =
      start + R"(><failure message=")" + xml_attribute(stress_failure_message(stress)) + "\"" +
      (first.outcome.kind == TestOutcome::Kind::kTimeLimitFailed ? R"( type="timeout")"
                                                                 : R"( type="assert")") +
      "/>";
  // Starts at 1 because the first failure is already the failure element.
  for (std::size_t i = 1; i < stress.first_failed.size(); ++i) {
    text += try_element("rerunFailure", stress.first_failed[i].failure);
  }
  return text + system_out_element(shown_output(first.outcome, first.output)) + "</testcase>";
}

JunitNames junit_names(const TestDescriptor& desc) {
  const std::string& name = desc.name;
  switch (desc.test_type) {
    case TestType::kIntegration:
      return {"integration", name};
    case TestType::kUnit: {
      // Splits at the last "::": "a::b::c" gives class "a::b" and test "c"; a name without "::"
      // goes under "root".
      const std::size_t last = name.rfind("::");
      if (last == std::string::npos) return {std::string(kRootModule), name};
      return {name.substr(0, last), name.substr(last + 2)};
    }
    case TestType::kDoctest: {
      constexpr std::string_view kSeparator = " - ";
      const std::size_t first = name.find(kSeparator);
      // The second search starts after the first separator, so "x - y" splits into "x" and "y"
      // (both trimmed), while "x - y - z" keeps the whole name.
      if (first != std::string::npos && name.find(kSeparator, first + 1) == std::string::npos) {
        const std::string_view view(name);
        return {std::string(trim(view.substr(0, first))),
                std::string(trim(view.substr(first + kSeparator.size())))};
      }
      // Without exactly one separator the name cannot be split reliably.
      return {"doctest", name};
    }
    case TestType::kUnknown:
      break;
  }
  return {"unknown", name};
}

void JunitWriter::run_started(std::size_t, std::optional<std::uint64_t>) {
  // write() flushes, so the declaration reaches the sink even if run_finished is never called.
  write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

void JunitWriter::test_finished(const TestResult& result, const RunTally&) {
  // A missing exec_time becomes zero, so the case's time prints as 0.
  results_.push_back({result.desc, result.outcome,
                      result.exec_time.value_or(std::chrono::nanoseconds::zero()), result.output,
                      result.failed_tries, result.flaky, result.stress, all_leaked(result)});
}

bool JunitWriter::run_finished(const RunTally& tally) {
  using Kind = TestOutcome::Kind;
  std::string doc = "<testsuites>";
  // The suite's counts come straight from the tally, not from results_.
  doc += R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(tally.failed) + R"(" tests=")" + std::to_string(tally.total) +
         R"(" skipped=")" + std::to_string(tally.ignored) + R"(" >)";
  // The schemas give properties to the suite only: one per leaked process,
  // named by its test.
  std::string properties;
  for (const Record& record : results_) {
    for (const LeakedProcess& process : record.leaked) {
      properties += R"(<property name="leaked" value=")" +
                    xml_attribute(record.desc.name + ": pid " + std::to_string(process.pid) + " " +
                                  process.command + " (started by " + process.started_by + ")") +
                    R"("/>)";
    }
  }
  if (!properties.empty()) doc += "<properties>" + properties + "</properties>";
  for (const Record& record : results_) {
    // case_start marks where this record's testcase begins, so leaked_lines rewrites only that
    // tail of doc.
    const std::size_t case_start = doc.size();
    const auto leaked_lines = [&] {
      if (record.leaked.empty()) return;
      doc = doc.substr(0, case_start) + with_leaked_lines(doc.substr(case_start), record.leaked);
    };
    if (record.stress) {
      doc += stress_test_case(record.desc, *record.stress);
      leaked_lines();
      continue;
    }
    const JunitNames names = junit_names(record.desc);
    // Attribute values go through xml_attribute so that names and messages
    // with markup characters or line feeds still give a well-formed document.
    const std::string start = R"(<testcase classname=")" + xml_attribute(names.class_name) +
                              R"(" name=")" + xml_attribute(names.test_name) + R"(" time=")" +
                              shortest_decimal(to_seconds(record.exec_time)) + "\"";
    const std::string system_out = system_out_element(record.output);
    // The earlier tries: flaky failures before a pass, rerun failures after
    // the last failure.
    std::string tries;
    for (const FailedTry& earlier : record.failed_tries) {
      // A flaky record's earlier tries become flakyFailure elements; otherwise they become
      // rerunFailure elements.
      tries += try_element(record.flaky ? "flakyFailure" : "rerunFailure", earlier);
    }
    if (record.flaky) {
      // Passed on a later try; a failure only when flaky tests fail the run.
      const std::string failure = record.outcome.is_failure()
                                      ? R"(<failure type="flaky" message=")" +
                                            xml_attribute(record.outcome.message) + R"("/>)"
                                      : "";
      // Output is shown when the flaky pass fails the run or show-output is on.
      const bool with_output = record.outcome.is_failure() || tally.show_output;
      doc += start + ">" + failure + tries + (with_output ? system_out : "") + "</testcase>";
      leaked_lines();
      continue;
    }
    switch (record.outcome.kind) {
      case Kind::kPassed:
      case Kind::kBench:
        // A passing case shows its output only when show-output is on and the output is non-empty;
        // otherwise the case closes itself.
        if (!system_out.empty() && tally.show_output) {
          doc += start + ">" + system_out + "</testcase>";
        } else {
          doc += start + "/>";
        }
        break;
      case Kind::kFailed:
      case Kind::kFailedWithMessage:
        doc +=
            start + ">" + failure_start(record.outcome) + "/>" + tries + system_out + "</testcase>";
        break;
      case Kind::kTimeLimitFailed:
        // Timeouts carry no message and no system-out.
        doc += start + R"(><failure type="timeout"/>)" + tries + "</testcase>";
        break;
      // Ignored tests get no testcase element; the suite's skipped count still includes them.
      case Kind::kIgnored:
        break;
    }
    leaked_lines();
  }
  // Empty suite-level output elements close the document, and the newline ends its single line.
  doc += "<system-out/><system-err/></testsuite></testsuites>\n";
  write(doc);
  // The return value comes from the tally, not from what the document holds.
  return tally.succeeded();
}

void JunitWriter::write(const std::string& text) {
  // Flushes after each write, so the declaration and the document each reach the sink as soon as
  // they are written.
  out_->write(text);
  out_->flush();
}

}  // namespace runner::report
