#pragma once
// The report files a run writes beside its console report: the JUnit
// document (KIVTEST_JUNIT_FILE, or Bazel's XML_OUTPUT_FILE) and the JSON
// event stream (KIVTEST_JSON_FILE), each byte for byte what --format junit
// and --format json print for the same run.

#include <memory>
#include <vector>

#include "runner/base/run_options.hpp"
#include "runner/report/report_file.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

// A JSON or JUnit writer over a report file. The JUnit document goes to a
// temporary file that run finished renames over the path; JSON lines land in
// the file as their events happen.
class ReportFileWriter final : public ReportWriter {
 public:
  ReportFileWriter(OutputFormat format, std::unique_ptr<ReportFile> file);

  void listing_started() override { inner_->listing_started(); }
  void test_listed(const TestDescriptor& desc, std::string_view kind) override {
    inner_->test_listed(desc, kind);
  }
  void listing_finished(const ListingTally& tally) override { inner_->listing_finished(tally); }
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
    inner_->run_started(test_count, shuffle_seed);
  }
  void test_started(const TestDescriptor& desc) override { inner_->test_started(desc); }
  void test_still_running(const TestDescriptor& desc) override { inner_->test_still_running(desc); }
  void test_retrying(const TestResult& failed_try) override { inner_->test_retrying(failed_try); }
  void test_repetition_failed(const TestResult& failed, std::size_t repetition) override {
    inner_->test_repetition_failed(failed, repetition);
  }
  void test_finished(const TestResult& result, const RunTally& tally) override {
    inner_->test_finished(result, tally);
  }
  //! Writes the end of the report, then puts the file in place.
  bool run_finished(const RunTally& tally) override;

  //! Removes what opening created, for a run that never starts.
  void discard() { file_->discard(); }

 private:
  ReportFile* file_;  // owned by inner_
  std::unique_ptr<ReportWriter> inner_;
};

// Opens the files that `files` names, JUnit first. Throws ReportFileError
// (naming the variable, the path and the OS error) when one cannot be
// opened; whatever was opened before is then removed again.
std::vector<std::unique_ptr<ReportFileWriter>> open_report_files(const ReportFiles& files);

}  // namespace runner::report
