#include "runner/report/fan_out_writer.hpp"

#include "runner/base/output_sink.hpp"

namespace runner::report {

void FanOutWriter::add(std::unique_ptr<ReportWriter> writer, AfterError after_error) {
  members_.push_back({std::move(writer), after_error});
}

template <typename Event>
void FanOutWriter::each(const Event& event) {
  std::exception_ptr first_error;
  for (Member& member : members_) {
    if (member.broken) continue;
    if (failed_ && member.after_error == AfterError::kStop) continue;
    try {
      event(*member.writer);
    } catch (const IoError&) {
      member.broken = true;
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

void FanOutWriter::test_finished(const TestResult& result, const RunTally& tally) {
  each([&](ReportWriter& w) { w.test_finished(result, tally); });
}

bool FanOutWriter::run_finished(const RunTally& tally) {
  bool success = true;
  each([&](ReportWriter& w) { success = w.run_finished(tally) && success; });
  return success;
}

}  // namespace runner::report
