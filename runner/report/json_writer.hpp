#pragma once
// The JSON event stream: one object per line for every event, each line
// written with a single write so that other output cannot split it.

#include <memory>
#include <string>

#include "runner/base/output_sink.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

class JsonWriter final : public ReportWriter {
 public:
  explicit JsonWriter(std::unique_ptr<OutputSink> out) : out_(std::move(out)) {}

  void listing_started() override;
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally& tally) override;
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor& desc) override;
  void test_still_running(const TestDescriptor& desc) override;
  void test_retrying(const TestResult& failed_try) override;
  void test_repetition_failed(const TestResult& failed, std::size_t repetition) override;
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  void write_line(const std::string& line);

  std::unique_ptr<OutputSink> out_;
};

}  // namespace runner::report
