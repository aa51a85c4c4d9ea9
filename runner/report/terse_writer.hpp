#pragma once
// The compact console report: one mark per test on progress lines of 87
// marks, a line per failed test, and the summary of the pretty report.

#include <cstddef>
#include <memory>
#include <string>

#include "runner/report/console_common.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

class TerseWriter final : public ReportWriter {
 public:
  // Colour comes with the terminal: a PlainTerminal writes none. `launcher`
  // (KIVTEST_KIV_LAUNCHER as given; empty: none) is named after the failures.
  // `stress_progress`: a stress run's progress line is shown (the console is
  // a terminal).
  explicit TerseWriter(std::unique_ptr<terminal::Terminal> terminal, std::string launcher = {},
                       bool stress_progress = false);

  void listing_started() override {}
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor&) override {}
  void test_still_running(const TestDescriptor& desc) override;
  void test_retrying(const TestResult&) override {}
  void stress_progress(const StressProgress& progress) override;
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  void write_mark(std::string_view mark, std::optional<terminal::Color> colour);
  void write_progress();
  void write_failed_line(const TestDescriptor& desc);

  ConsoleOutput out_;
  std::size_t reported_ = 0;
  std::size_t column_ = 0;
  std::size_t total_ = 0;
  std::string launcher_;
  bool stress_progress_;
};

}  // namespace runner::report
