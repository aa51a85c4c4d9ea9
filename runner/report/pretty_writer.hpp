#pragma once
// The default console report: one line per test, the captured output of
// failed tests, and a summary line.

#include <memory>
#include <optional>
#include <string>

#include "runner/base/time_options.hpp"
#include "runner/report/console_common.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

class PrettyWriter final : public ReportWriter {
 public:
  // Colour comes with the terminal: a PlainTerminal writes none.
  // `time_options` is present only when time reporting is on; it adds the
  // execution time after the result word. `launcher` (KIVTEST_KIV_LAUNCHER
  // as given; empty: none) is named after the failures. `stress_progress`: a
  // stress run's progress line is shown (the console is a terminal).
  PrettyWriter(std::unique_ptr<terminal::Terminal> terminal, bool multi_threaded,
               std::optional<TimeOptions> time_options, std::string launcher = {},
               bool stress_progress = false);

  void listing_started() override {}
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally& tally) override;
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor& desc) override;
  void test_still_running(const TestDescriptor& desc) override;
  void test_retrying(const TestResult&) override {}
  void stress_progress(const StressProgress& progress) override;
  void test_finished(const TestResult& result, const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  void write_name_part(const TestDescriptor& desc);
  void write_result_word(const TestResult& result);
  void write_time_suffix(const TestResult& result);

  ConsoleOutput out_;
  bool multi_threaded_;
  std::optional<TimeOptions> time_options_;
  std::string launcher_;
  bool stress_progress_;
};

}  // namespace runner::report
