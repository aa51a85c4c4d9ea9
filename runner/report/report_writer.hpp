#pragma once
// The event interface every report format implements. The runner calls these
// from its coordinating thread only, in the documented order, so writers need
// no locks. A failed write throws runner::IoError.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "runner/base/run_tally.hpp"
#include "runner/base/test_outcome.hpp"

namespace runner::report {

// How far a stress run is, for a progress line.
struct StressProgress {
  std::size_t done = 0;   // repetitions that ended
  std::size_t total = 0;  // repetitions to run; 0 for a run for a duration
  std::size_t failed = 0;
  std::chrono::nanoseconds elapsed{0};
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  //! Called once before the first test_listed() of a listing.
  virtual void listing_started() = 0;
  //! Called for each listed entry, in table order; kind is "test" or "benchmark".
  virtual void test_listed(const TestDescriptor& desc, std::string_view kind) = 0;
  //! Called once after the last test_listed().
  virtual void listing_finished(const ListingTally& tally) = 0;
  //! Called once at the start of a run with the number of selected tests.
  virtual void run_started(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  //! Called when a test is started, before its worker runs.
  virtual void test_started(const TestDescriptor& desc) = 0;
  //! Called at most once per test, when it has run for 60 s (parallel runs only).
  virtual void test_still_running(const TestDescriptor& desc) = 0;
  //! Called when a try of a test failed and the test runs again (retries on
  //! request): `failed_try` is that try, its earlier tries in failed_tries.
  //! The test's next try gets no test_started(); its last try ends in
  //! test_finished() as usual.
  virtual void test_retrying(const TestResult& failed_try) = 0;
  //! In a stress run: repetition `repetition` (from 1) of a test failed.
  //! Its test runs on; its final result, with every repetition counted
  //! (TestResult::stress), comes in test_finished().
  virtual void test_repetition_failed(const TestResult& /*failed*/, std::size_t /*repetition*/) {}
  //! In a stress run older than 10 s, after each repetition: how far it is.
  //! Only a console on a terminal shows it.
  virtual void stress_progress(const StressProgress& /*progress*/) {}
  //! Called once per result; `tally` does not count this result yet.
  virtual void test_finished(const TestResult& result, const RunTally& tally) = 0;
  //! Called once at the end of a run; returns true when no test failed.
  virtual bool run_finished(const RunTally& tally) = 0;
};

}  // namespace runner::report
