#pragma once
// The --logfile log as a report writer: a line per finished test and per
// listed entry, nothing else. In a run it goes before the console writer (the
// log line of a test comes first), in a listing after it.

#include <memory>

#include "runner/base/output_sink.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

class LogWriter final : public ReportWriter {
 public:
  explicit LogWriter(std::unique_ptr<OutputSink> file) : file_(std::move(file)) {}

  void listing_started() override {}
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void test_started(const TestDescriptor&) override {}
  void test_still_running(const TestDescriptor&) override {}
  void test_retrying(const TestResult&) override {}
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override { return tally.succeeded(); }

 private:
  std::unique_ptr<OutputSink> file_;
};

}  // namespace runner::report
