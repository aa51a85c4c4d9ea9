#pragma once
// One writer that passes every event on to several: the console format, the
// log file and the report files. The coordinator sees only this one.
//
// Errors: the first IoError of any member ends the run at that point. The
// event that failed reaches no member after the failing one, the error is
// passed on, and from then on only members added as `completed after errors`
// (the report files) get further events, so that a run ended by a broken
// console still completes them. Errors after the first are not passed on.

#include <exception>
#include <memory>
#include <vector>

#include "runner/report/report_writer.hpp"

namespace runner::report {

class FanOutWriter final : public ReportWriter {
 public:
  enum class AfterError { kStop, kComplete };

  //! Adds a member; events reach members in the order they were added.
  void add(std::unique_ptr<ReportWriter> writer, AfterError after_error = AfterError::kStop);

  void listing_started() override;
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally& tally) override;
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor& desc) override;
  void test_still_running(const TestDescriptor& desc) override;
  void test_finished(const TestResult& result, const RunTally& tally) override;
  //! True when every member that got the event returned true.
  bool run_finished(const RunTally& tally) override;

 private:
  struct Member {
    std::unique_ptr<ReportWriter> writer;
    AfterError after_error;
    bool broken = false;
  };

  template <typename Event>
  void each(const Event& event);

  std::vector<Member> members_;
  bool failed_ = false;
};

}  // namespace runner::report
