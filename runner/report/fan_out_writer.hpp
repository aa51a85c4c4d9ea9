#pragma once
// One writer that passes every event on to several: the report files, the
// log file, the console and its annotations. The coordinator sees only this
// one.
//
// Errors: a member whose call throws IoError is set aside with its error;
// every other member still gets that event and every later one, so a
// closed console or a full disk costs only its own report. The first error
// of the whole run is passed on (it ends the run); later ones are kept with
// their member and not passed on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/report/report_writer.hpp"

namespace runner::report {

class FanOutWriter final : public ReportWriter {
 public:
  // Whether a member is a report file: after a fatal error only the report
  // files are completed, and the console is left as it stands.
  enum class Role { kConsole, kReportFile };

  //! Adds a member; events reach members in the order they were added.
  void add(std::unique_ptr<ReportWriter> writer, Role role = Role::kConsole);
  //! Sets aside every member that is not a report file.
  void keep_only_report_files();
  //! The error that set aside the member added `index`-th, if one did.
  std::optional<std::string> error_of(std::size_t index) const;

  void listing_started() override;
  void test_listed(const TestDescriptor& desc, std::string_view kind) override;
  void listing_finished(const ListingTally& tally) override;
  void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_started(const TestDescriptor& desc) override;
  void test_still_running(const TestDescriptor& desc) override;
  void test_retrying(const TestResult& failed_try) override;
  void test_repetition_failed(const TestResult& failed, std::size_t repetition) override;
  void stress_progress(const StressProgress& progress) override;
  void test_finished(const TestResult& result, const RunTally& tally) override;
  //! True when every member that got the event returned true.
  bool run_finished(const RunTally& tally) override;

 private:
  struct Member {
    std::unique_ptr<ReportWriter> writer;
    Role role;
    bool set_aside = false;
    std::optional<std::string> error;  // why it was set aside, when an error did it
  };

  template <typename Event>
  void each(const Event& event);

  std::vector<Member> members_;
  bool failed_ = false;  // the first error has been passed on
};

}  // namespace runner::report
