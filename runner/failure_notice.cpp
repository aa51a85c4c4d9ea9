/*
 * Builds and writes the text shown when a test or the runner fails: a header naming the thread,
 * its OS id and the source location, then the message, then a backtrace note. Without the
 * backtrace variable, the hint about setting it is given to the first notice in the process only.
 * The text goes to the calling thread's capture buffer when one is set, and otherwise straight to
 * standard error.
 */
#include "runner/failure_notice.hpp"

#include <unistd.h>

#include <atomic>

#include "runner/environment.hpp"
#include "runner/output_capture.hpp"
#include "runner/thread_name.hpp"

namespace runner {
namespace {

// Shared by all threads; exchange lets exactly one notice see false and add the hint.
std::atomic<bool> g_first_notice_written{false};

}  // namespace

std::string format_failure_notice(std::string_view thread_name, unsigned long long thread_id,
                                  std::string_view file, unsigned line, unsigned column,
                                  std::string_view message) {
  std::string text = "\nthread '";
  text.append(thread_name);
  text += "' (" + std::to_string(thread_id) + ") panicked at ";
  text.append(file);
  text += ":" + std::to_string(line) + ":" + std::to_string(column) + ":\n";
  text.append(message);
  text += "\n";
  return text;
}

void write_failure_notice(std::string_view message, const std::source_location& where) {
  std::string text =
      format_failure_notice(current_thread_name(), current_thread_os_id(), where.file_name(),
                            where.line(), where.column(), message);
  const bool wants_backtrace = ProcessEnvironment().get(kBacktraceVariable).has_value();
  if (wants_backtrace) {
    text += "stack backtrace:\n  (not available in this build)\n";
  } else if (!g_first_notice_written.exchange(true)) {
    text += "note: run with `";
    text.append(kBacktraceVariable);
    text += "=1` environment variable to display a backtrace\n";
  }
  write_captured_or_fd(STDERR_FILENO, text);
}

}  // namespace runner
