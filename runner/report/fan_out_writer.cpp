/*
 * Forwards every report event to a list of writers, each tagged with a role. An IoError from one
 * writer sets only that writer aside and keeps its message for error_of, while the remaining
 * writers still receive the event. The first such error in the FanOutWriter's lifetime is rethrown
 * once the event has reached everyone. keep_only_report_files sets aside every member whose role
 * is not report file, so later events reach report files only.
 */
#include "runner/report/fan_out_writer.hpp"

#include <exception>

#include "runner/base/output_sink.hpp"

namespace runner::report {

void FanOutWriter::add(std::unique_ptr<ReportWriter> writer, Role role) {
  // A member starts active with no error; its index is its position in add order, which is what
  // error_of takes.
  members_.push_back({std::move(writer), role, false, std::nullopt});
}

void FanOutWriter::keep_only_report_files() {
  for (Member& member : members_) {
    if (member.role != Role::kReportFile) member.set_aside = true;
  }
}

std::optional<std::string> FanOutWriter::error_of(std::size_t index) const {
  // An index out of range yields no error instead of throwing.
  return index < members_.size() ? members_[index].error : std::nullopt;
}

template <typename Event>
void FanOutWriter::each(const Event& event) {
  std::exception_ptr first_error;
  for (Member& member : members_) {
    if (member.set_aside) continue;
    try {
      event(*member.writer);
    } catch (const IoError& error) {
      member.set_aside = true;
      member.error = error.what();
      // failed_ persists across events, so only the first error overall is rethrown; later errors
      // are recorded, but their event returns normally.
      if (!failed_) first_error = std::current_exception();
      failed_ = true;
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

void FanOutWriter::listing_started() {
  each([](ReportWriter& w) { w.listing_started(); });
}

void FanOutWriter::test_listed(const TestDescriptor& desc, std::string_view kind) {
  each([&](ReportWriter& w) { w.test_listed(desc, kind); });
}

void FanOutWriter::listing_finished(const ListingTally& tally) {
  each([&](ReportWriter& w) { w.listing_finished(tally); });
}

void FanOutWriter::run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  each([&](ReportWriter& w) { w.run_started(test_count, shuffle_seed); });
}

void FanOutWriter::test_started(const TestDescriptor& desc) {
  each([&](ReportWriter& w) { w.test_started(desc); });
}

void FanOutWriter::test_still_running(const TestDescriptor& desc) {
  each([&](ReportWriter& w) { w.test_still_running(desc); });
}

void FanOutWriter::test_retrying(const TestResult& failed_try) {
  each([&](ReportWriter& w) { w.test_retrying(failed_try); });
}

void FanOutWriter::test_repetition_failed(const TestResult& failed, std::size_t repetition) {
  each([&](ReportWriter& w) { w.test_repetition_failed(failed, repetition); });
}

void FanOutWriter::stress_progress(const StressProgress& progress) {
  each([&](ReportWriter& w) { w.stress_progress(progress); });
}

void FanOutWriter::test_finished(const TestResult& result, const RunTally& tally) {
  each([&](ReportWriter& w) { w.test_finished(result, tally); });
}

bool FanOutWriter::run_finished(const RunTally& tally) {
  bool success = true;
  // The call comes before the &&, so every active writer's run_finished runs even after one has
  // reported failure.
  each([&](ReportWriter& w) { success = w.run_finished(tally) && success; });
  return success;
}

}  // namespace runner::report
