/*
 * Builds and writes the panic-style notice of a failed check. The text comes from
 * format_failure_notice(), followed by either a stack backtrace, when one was requested, or the
 * hint naming the backtrace variable, once per process. write_failure_notice() also records on the
 * calling thread the first notice since the last take_first_notice(), and sends the text to the
 * thread's capture buffer or to standard error. write_failure_notice_to() bypasses capture
 * altogether.
 */
#include "runner/base/failure_notice.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "runner/base/output_capture.hpp"
#include "runner/base/thread_name.hpp"

namespace runner {
namespace {

// Process-wide: set by the first notice that gets the hint, so later notices on any thread get
// none.
std::atomic<bool> g_first_notice_written{false};
std::atomic<bool> g_backtrace_requested{false};
// Per thread, so each test's worker sees only the notices raised on its own thread.
thread_local std::optional<FirstNotice> t_first_notice;

std::string stack_backtrace() {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  std::string text = "stack backtrace:\n";
  // backtrace_symbols() returns one malloc'd block holding all the strings.
  const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                             &std::free);
  for (int i = 0; i < count; ++i) {
    text += "  " + std::to_string(i) + ": ";
    // backtrace_symbols() can fail and return null; the frame numbers are still printed then, each
    // with <unknown>.
    if (symbols) {
      text += symbols.get()[i];
    } else {
      text += "<unknown>";
    }
    text += "\n";
  }
  return text;
}

}  // namespace

void set_backtrace_requested(bool requested) { g_backtrace_requested.store(requested); }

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

std::string failure_notice_for_current_thread(std::string_view message,
                                              const runner::SourceLocation& where) {
  std::string text =
      format_failure_notice(current_thread_name(), current_thread_os_id(), where.file_name(),
                            where.line(), where.column(), message);
  if (g_backtrace_requested.load()) {
    text += stack_backtrace();
  } else if (!g_first_notice_written.exchange(true)) {
    text += "note: run with `";
    text.append(kBacktraceVariable);
    text += "=1` environment variable to display a backtrace\n";
  }
  return text;
}

void write_failure_notice(std::string_view message, const runner::SourceLocation& where) {
  // Only the first notice since the last take is kept; later notices on this thread are written
  // but not recorded.
  if (!t_first_notice) {
    t_first_notice =
        FirstNotice{where.file_name(), where.line(), where.column(), std::string(message)};
  }
  write_captured_or_fd(STDERR_FILENO, failure_notice_for_current_thread(message, where));
}

std::optional<FirstNotice> peek_first_notice() { return t_first_notice; }

std::optional<FirstNotice> take_first_notice() {
  return std::exchange(t_first_notice, std::nullopt);
}

void write_failure_notice_to(int fd, std::string_view message,
                             const runner::SourceLocation& where) {
  // Goes through the console lock and never the capture buffer, even on a thread with a target,
  // and records no first notice.
  write_console(fd, failure_notice_for_current_thread(message, where));
}

}  // namespace runner
