#pragma once
// The words of a stress run that more than one report uses.

#include <chrono>
#include <cstddef>
#include <string>

#include "runner/base/run_tally.hpp"
#include "runner/base/test_outcome.hpp"
#include "runner/report/report_writer.hpp"

namespace runner::report {

// After a test's result word: "(500 of 500 passed)", or "(3 of 500 failed:
// repetitions 17, 88, 143)"; past the kept failures, "... and <n> more".
std::string stress_result_note(const StressRecord& stress);

// "; stress: 500 repetitions of 1 test in 61.2s, 3 failed (0.6 %)"
std::string stress_summary_text(const StressTotals& totals, std::chrono::nanoseconds elapsed);

// "stress: 312/500 repetitions, 2 failed, 38s"; without "/<total>" for a run
// for a duration.
std::string stress_progress_text(const StressProgress& progress);

// " (repetition 17 of 500)", after a block's name.
std::string repetition_heading(std::size_t repetition, std::size_t of);

// "5 more failed repetitions of <name> are left out\n"
std::string repetitions_left_out_line(std::string_view name, std::size_t left_out);

// The JUnit failure message: "failed 3 of 500 repetitions".
std::string stress_failure_message(const StressRecord& stress);

}  // namespace runner::report
