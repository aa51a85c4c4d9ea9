#pragma once
// The counters and result lists of a run or a listing, read by every report writer.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "runner/base/test_outcome.hpp"

namespace runner {

struct CompletedTest {
  TestDescriptor desc;
  std::string output;  // captured bytes; for failed-with-message, "note: <msg>" appended
};

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::chrono::nanoseconds elapsed{0};
  std::vector<CompletedTest> passed_list;
  std::vector<CompletedTest> failed_list;
  std::vector<CompletedTest> ignored_list;
  std::vector<CompletedTest> time_failed_list;
  std::map<std::string, BenchSummary> metrics;
  bool show_output = false;
  // Set when an output or fatal error ended the run before its tests did:
  // the run cannot pass, whatever the counts say.
  bool cut_short = false;

  //! Whether the run passed: nothing failed and nothing cut it short.
  bool succeeded() const { return failed == 0 && !cut_short; }
  //! Counts a finished test and files it in the list for its outcome; a
  //! failed-with-message test's output gets "note: <message>" appended.
  void record(TestResult result);
};

struct ListingTally {
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

}  // namespace runner
