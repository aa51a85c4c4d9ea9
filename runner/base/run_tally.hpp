#pragma once
// The counters and result lists of a run or a listing, read by every report writer.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/test_outcome.hpp"

namespace runner {

struct CompletedTest {
  TestDescriptor desc;
  std::string output;  // captured bytes; for failed-with-message, "note: <msg>" appended
  // With retries: what each earlier failed try showed (as `output`), oldest
  // first, and how many tries the test had. A report heads each block of a
  // test with tries "(try <k> of <n>)"; `output` is then that of try
  // tries.size() + 1, and an empty one is not shown.
  std::vector<std::string> tries{};
  std::size_t allowed_tries = 1;
  // In a stress run (repetitions_run > 0): `tries` holds the shown output of
  // the first failed repetitions, numbered as in `repetitions`, each headed
  // "(repetition <k> of <n>)"; `failed_left_out` more failed unshown.
  std::vector<std::size_t> repetitions{};
  std::size_t repetitions_run = 0;
  std::size_t failed_left_out = 0;
};

// The counts of a stress run over every test.
struct StressTotals {
  std::size_t repetitions = 0;
  std::size_t failed = 0;
  std::size_t tests = 0;  // that ran at least one repetition
};

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::chrono::nanoseconds elapsed{0};
  // Kept only when show_output is set: nothing else shows a passed test.
  std::vector<CompletedTest> passed_list;
  std::vector<CompletedTest> failed_list;
  std::vector<CompletedTest> ignored_list;
  std::vector<CompletedTest> time_failed_list;
  std::map<std::string, BenchSummary> metrics;
  // Tests that passed on a later try, with the output of their failed tries
  // (and none of the try that passed); counted in passed, or in failed when
  // flaky tests fail the run.
  std::size_t flaky = 0;
  std::vector<CompletedTest> flaky_list;
  bool retries_on = false;  // a test may run more than once
  // A stress run; the coordinator counts each repetition as it ends.
  std::optional<StressTotals> stress;
  // Tests that left a process running after they ended: each try of a test
  // with retries and each repetition of a stress run counts on its own.
  std::size_t leaked = 0;
  bool show_output = false;
  // Set when an output or fatal error ended the run before its tests did:
  // the run cannot pass, whatever the counts say.
  bool cut_short = false;

  //! Whether the run passed: nothing failed and nothing cut it short.
  bool succeeded() const { return failed == 0 && !cut_short; }
  //! Counts a finished test and files it in the list for its outcome; a
  //! failed-with-message test's output gets "note: <message>" appended. A
  //! flaky test is also counted and filed as flaky; a failed test keeps the
  //! outputs of its earlier tries. A stress run's test is filed as passed
  //! or failed with its kept failed repetitions.
  void record(TestResult result);
};

struct ListingTally {
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

}  // namespace runner
