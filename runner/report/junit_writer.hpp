#pragma once
// The JUnit XML document. It writes the XML declaration when the run starts,
// collects every result, and writes the rest of the document, on one line,
// when the run finishes. It never lists: a listing uses the pretty writer.
// Its text goes through xml_escape.cpp: attribute values (xml_attribute())
// and the outputs as CDATA sections on one line (cdata_text(), which splits
// "]]>" and "<?" across sections and replaces the characters XML 1.0
// forbids).
//
// With retries, a flaky test case holds one <flakyFailure> per failed try
// and a test that failed every try its <failure> (the last try) and one
// <rerunFailure> per earlier try, each with its try's output in a
// <system-out> inside it: the form of the Surefire reports, which Jenkins'
// xUnit schema defines.
//
// In a stress run a test case's time is the total of its repetitions; a
// test that failed some holds a <failure> ("failed <m> of <n> repetitions",
// with the first failed repetition's output as the test case's
// <system-out>) and one <rerunFailure> per further kept failed repetition.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/output_sink.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

class JunitWriter final : public ReportWriter {
 public:
  explicit JunitWriter(std::unique_ptr<OutputSink> out) : out_(std::move(out)) {}

  void listing_started() override {}
  void test_listed(const TestDescriptor&, std::string_view) override {}
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor&) override {}
  void test_still_running(const TestDescriptor&) override {}
  void test_retrying(const TestResult&) override {}
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  struct Record {
    TestDescriptor desc;
    TestOutcome outcome;
    std::chrono::nanoseconds exec_time;  // zero when the test has none
    std::string output;
    std::vector<FailedTry> failed_tries;  // with retries, the tries before this one
    bool flaky = false;
    std::optional<StressRecord> stress;  // in a stress run
    std::vector<LeakedProcess> leaked;   // processes it left running
  };

  void write(const std::string& text);
  static std::string stress_test_case(const TestDescriptor& desc, const StressRecord& stress);

  std::unique_ptr<OutputSink> out_;
  std::vector<Record> results_;
};

// The class name and test name under which a test appears in the document.
struct JunitNames {
  std::string class_name;
  std::string test_name;
};
JunitNames junit_names(const TestDescriptor& desc);

}  // namespace runner::report
