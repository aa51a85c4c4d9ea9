#pragma once
// How a test ended, and the record a worker sends back for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/test_descriptor.hpp"

namespace runner {

struct BenchSummary {
  double median_ns = 0;
  double deviation_ns = 0;  // maximum minus minimum
  std::uint64_t mb_per_s = 0;
};

struct TestOutcome {
  enum class Kind { kPassed, kFailed, kFailedWithMessage, kIgnored, kBench, kTimeLimitFailed };
  Kind kind = Kind::kPassed;
  std::string message;  // kFailedWithMessage only
  BenchSummary bench;   // kBench only

  static TestOutcome passed() { return {Kind::kPassed, {}, {}}; }
  static TestOutcome failed() { return {Kind::kFailed, {}, {}}; }
  static TestOutcome failed_with(std::string msg) {
    return {Kind::kFailedWithMessage, std::move(msg), {}};
  }
  static TestOutcome ignored() { return {Kind::kIgnored, {}, {}}; }
  static TestOutcome time_limit_failed() { return {Kind::kTimeLimitFailed, {}, {}}; }

  bool is_failure() const {
    return kind == Kind::kFailed || kind == Kind::kFailedWithMessage ||
           kind == Kind::kTimeLimitFailed;
  }
};

using TestId = std::size_t;

// The first failure notice a test wrote: where it points (the source file as
// the notice shows it) and its message.
struct FirstNotice {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string message;
};

// A process that one of a test's tool runs started and that was still
// running after the test's end (and a short grace): a leak of the test.
struct LeakedProcess {
  long pid = 0;
  std::string command;     // its command line
  std::string started_by;  // the run that started it: "kiv <args>"
};

// "    leaked: pid <n> <command> (started by kiv <args>)": the line the
// console writers put after the test's result line.
std::string leaked_line(const LeakedProcess& process);

// A try of a test that failed and was run again (retries on request).
struct FailedTry {
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;
  std::string output;
  std::optional<FirstNotice> first_notice;
  std::vector<LeakedProcess> leaked{};  // what this try left running
};

// The repetitions that failed first in a stress run keep their record: at
// most this many per test; the others are only counted.
inline constexpr std::size_t kStressFailuresKept = 10;

// A failed repetition of a test in a stress run (numbered from 1).
struct FailedRepetition {
  std::size_t repetition = 0;
  FailedTry failure;
};

// What a stress run keeps of a test: counts, the time of all its
// repetitions, and the record of the first kStressFailuresKept that failed.
struct StressRecord {
  std::size_t repetitions = 0;  // that ran (a stopped one included)
  std::size_t failed = 0;
  std::chrono::nanoseconds total_time{0};
  std::vector<FailedRepetition> first_failed{};
  // Repetitions that left a process running, and the first
  // kStressFailuresKept processes they left.
  std::size_t leaked = 0;
  std::vector<LeakedProcess> first_leaked{};
};

struct TestResult {
  TestId id = 0;
  TestDescriptor desc;
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;  // only with time reporting on
  std::string output;                                 // captured stdout/stderr bytes
  std::optional<FirstNotice> first_notice;            // absent when the test wrote none
  // With retries: the tries that failed before this one, oldest first, and
  // how many tries the test had (1 + the retries asked for).
  std::vector<FailedTry> failed_tries{};
  std::size_t allowed_tries = 1;
  // Passed on a later try. When flaky tests are to fail the run, the outcome
  // is then failed_with(flaky_note(...)) and the test still shows as flaky.
  bool flaky = false;
  // In a stress run, the final result of a test: its repetitions. The
  // outcome is then that of its first failed repetition (passed when none
  // failed) and `output` is empty: each failed repetition has its own.
  std::optional<StressRecord> stress{};
  // The processes its tool runs left running after this try or repetition
  // ended; empty without a leak (and always with KIVTEST_LEAKS=ignore).
  std::vector<LeakedProcess> leaked{};

  //! Which try this result is: 1 for the first.
  std::size_t try_number() const { return failed_tries.size() + 1; }
};

// Every process the test's tries left running: those of its earlier failed
// tries first, oldest first, then its own.
std::vector<LeakedProcess> all_leaked(const TestResult& result);

// "flaky: passed on try <k> of <n>"
std::string flaky_note(std::size_t passed_on, std::size_t allowed);

// The output a report shows for a try that ended as `outcome`: the captured
// bytes, and for a failure with message "note: <message>" right after them.
std::string shown_output(const TestOutcome& outcome, std::string output);

}  // namespace runner
