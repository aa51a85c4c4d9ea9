#pragma once
// The text a raised failure writes: "\nthread '<name>' (<id>) panicked at
// <file>:<line>:<column>:\n<message>\n", followed by the backtrace hint after
// the first notice of the process.

#include <string>
#include <string_view>

#include "runner/base/source_location.hpp"
#include "runner/base/test_outcome.hpp"

namespace runner {

std::string format_failure_notice(std::string_view thread_name, unsigned long long thread_id,
                                  std::string_view file, unsigned line, unsigned column,
                                  std::string_view message);

// The notice for the calling thread followed by what comes after it: a stack
// backtrace when the backtrace variable asks for one, else the one-line hint
// when this is the first notice of the process, else nothing.
std::string failure_notice_for_current_thread(std::string_view message,
                                              const runner::SourceLocation& where);

// Writes the notice for the calling thread into its capture target, or to
// standard error without one, with the hint or backtrace that follows it.
void write_failure_notice(std::string_view message, const runner::SourceLocation& where);

// The first notice write_failure_notice() wrote on the calling thread since
// the last call, which forgets it. A test's worker takes it before and after
// the test function so that the result names the notice's location.
std::optional<FirstNotice> take_first_notice();
// The same, without forgetting it (what a failing test's fixtures report).
std::optional<FirstNotice> peek_first_notice();

// Writes the notice, with what follows it, straight to `fd` (never captured).
void write_failure_notice_to(int fd, std::string_view message, const runner::SourceLocation& where);

// Name of the variable that asks for a stack backtrace after a notice; the
// hint names it. The settings code reads it and calls set_backtrace_requested().
inline constexpr std::string_view kBacktraceVariable = "KIVTEST_BACKTRACE";

// Whether notices are followed by a stack backtrace instead of the hint; off
// until the entry has read the variable. Thread-safe.
void set_backtrace_requested(bool requested);

}  // namespace runner
