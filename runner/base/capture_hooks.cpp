/*
 * Installs, once per process, per-thread dispatch of the standard streams and a terminate handler
 * that writes the failing thread's captured output to stdout, then the failure notice with the
 * exception's message to stderr, and aborts.
 */
#include "runner/base/capture_hooks.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "runner/base/failure_notice.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/source_location.hpp"

namespace runner {
namespace {

[[noreturn]] void on_terminate() {
  std::string message = "terminate called without an active exception";
  // Inside a terminate handler, current_exception yields the exception in flight, if any, and
  // rethrowing it is the only way to reach its what().
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "terminate called after throwing a non-standard exception";
    }
  }
  {
    // Held across both writes so that no other thread's output lands between
    // the test's output and its notice.
    std::lock_guard lock(console_lock());
    if (const auto target = capture_target()) write_console(STDOUT_FILENO, target->copy());
    write_failure_notice_to(STDERR_FILENO, message, runner::SourceLocation::current());
  }
  std::abort();
}

}  // namespace

void install_capture_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_stream_dispatch();
    std::set_terminate(on_terminate);
  });
}

}  // namespace runner
