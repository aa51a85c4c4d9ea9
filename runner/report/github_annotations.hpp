#pragma once
// GitHub annotations: with GITHUB_ACTIONS=true and a console format of pretty
// or terse, one workflow command per failed test after the summary, so that
// GitHub shows the failure at the line that failed:
//   ::error file=<path>,line=<line>,col=<column>,title=<test name>::<message>
// The location is that of the test's first failure notice (without one, the
// line has only the title); the message is the first line of the failure's
// message. A flaky test (passed on a later try) gets a ::warning titled
// "<test name> (flaky)" with the location and message of its first failed
// try, among the errors in the order the tests finished; an ::error when
// flaky tests fail the run.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/output_sink.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

// A command's message: "%" "\r" "\n" as %25 %0D %0A.
std::string escape_annotation_data(std::string_view text);
// A command's property value: as a message, plus ":" and "," as %3A %2C.
std::string escape_annotation_property(std::string_view text);

// The line (with its line feed) for a failed or flaky result.
std::string annotation_line(const TestResult& result);

class AnnotationWriter final : public ReportWriter {
 public:
  explicit AnnotationWriter(std::unique_ptr<OutputSink> out) : out_(std::move(out)) {}

  void listing_started() override {}
  void test_listed(const TestDescriptor&, std::string_view) override {}
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void test_started(const TestDescriptor&) override {}
  void test_still_running(const TestDescriptor&) override {}
  void test_retrying(const TestResult&) override {}
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  std::unique_ptr<OutputSink> out_;
  std::vector<std::string> lines_;  // in the order the failures arrived
};

}  // namespace runner::report
