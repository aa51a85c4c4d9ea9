#pragma once
// What the runner knows about one test, and the entries of a test table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runner {

enum class TestType { kUnit, kIntegration, kDoctest, kUnknown };

// Whether a test passes by returning (kNo) or only by raising a failure.
enum class ShouldPanic { kNo, kYes, kYesWithMessage };

struct TestDescriptor {
  std::string name;
  bool ignore = false;
  std::optional<std::string> ignore_message;
  std::string source_file;
  std::uint64_t start_line = 0;
  std::uint64_t start_col = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_col = 0;
  ShouldPanic should_panic = ShouldPanic::kNo;
  std::string expected_message;  // only with ShouldPanic::kYesWithMessage
  bool compile_fail = false;
  bool no_run = false;
  TestType test_type = TestType::kUnknown;
};

// The mode text shown beside a test's name in reports, or nothing.
std::optional<std::string> test_mode(const TestDescriptor& desc);

enum class EntryKind { kTest, kBenchmark };

// A descriptor plus the function that runs it. A test function passes by
// returning and fails by raising a failure (see test_failure.hpp). A benchmark
// function is called repeatedly to measure one iteration.
struct TestEntry {
  TestDescriptor desc;
  EntryKind kind = EntryKind::kTest;
  std::function<void()> fn;
};

using TestTable = std::vector<TestEntry>;

}  // namespace runner
