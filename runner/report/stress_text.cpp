/*
 * Formats the stress-run text that several reports share: the note after a test's result word, the
 * summary's stress suffix, the live progress line, a repetition block heading, the line for
 * left-out failures and the JUnit failure message. Each function only turns the counts of the
 * record, totals or progress it is given into text and keeps no state. A local helper adds the
 * plural "s" for every count other than one.
 */
#include "runner/report/stress_text.hpp"

#include <cstdio>

#include "runner/report/time_text.hpp"

namespace runner::report {
namespace {

// Example: 1 gives "1 test", while 0 and 2 give "0 tests" and "2 tests".
std::string stress_counted(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += "s";
  return text;
}

}  // namespace

std::string stress_result_note(const StressRecord& stress) {
  // The " of <repetitions>" piece is shared by the passed and failed forms.
  const std::string of = " of " + std::to_string(stress.repetitions);
  if (stress.failed == 0) return "(" + std::to_string(stress.repetitions) + of + " passed)";
  std::string text = "(" + std::to_string(stress.failed) + of + " failed: repetitions ";
  // Only the kept failures are named, in the order they are stored, separated by ", ".
  for (std::size_t i = 0; i < stress.first_failed.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(stress.first_failed[i].repetition);
  }
  // When more failed than were kept, the rest are only counted. Example: 13 failed with 10 kept
  // gives " and 3 more".
  if (stress.failed > stress.first_failed.size()) {
    text += " and " + std::to_string(stress.failed - stress.first_failed.size()) + " more";
  }
  return text + ")";
}

std::string stress_summary_text(const StressTotals& totals, std::chrono::nanoseconds elapsed) {
  // Zero repetitions give a share of 0.0 rather than a division by zero, so the text reads "0.0
  // %".
  const double share = totals.repetitions == 0 ? 0.0
                                               : 100.0 * static_cast<double>(totals.failed) /
                                                     static_cast<double>(totals.repetitions);
  char percent[32];
  // One decimal place: 3 of 500 is 0.6 %, printed as "0.6".
  std::snprintf(percent, sizeof percent, "%.1f", share);
  return "; stress: " + stress_counted(totals.repetitions, "repetition") + " of " +
         stress_counted(totals.tests, "test") + " in " + fixed_seconds(elapsed, 1) + ", " +
         std::to_string(totals.failed) + " failed (" + percent + " %)";
}

std::string stress_progress_text(const StressProgress& progress) {
  std::string text = "stress: " + std::to_string(progress.done);
  // A total of 0 stands for a run limited by duration, which has no "/<total>".
  if (progress.total > 0) text += "/" + std::to_string(progress.total);
  // duration_cast truncates, so 38900 ms shows as "38s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(progress.elapsed);
  return text + " repetitions, " + std::to_string(progress.failed) + " failed, " +
         std::to_string(seconds.count()) + "s";
}

std::string repetition_heading(std::size_t repetition, std::size_t of) {
  return " (repetition " + std::to_string(repetition) + " of " + std::to_string(of) + ")";
}

std::string repetitions_left_out_line(std::string_view name, std::size_t left_out) {
  // The verb follows the count: 1 takes "is" and any other count takes "are".
  return stress_counted(left_out, "more failed repetition") + " of " + std::string(name) +
         (left_out == 1 ? " is" : " are") + " left out\n";
}

std::string stress_failure_message(const StressRecord& stress) {
  return "failed " + std::to_string(stress.failed) + " of " +
         stress_counted(stress.repetitions, "repetition");
}

}  // namespace runner::report
