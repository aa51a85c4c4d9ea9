/*
 * Checks the notice text: the exact format, that only the first notice of a process carries the
 * backtrace hint, that the backtrace setting replaces the hint with a trace, and the names
 * reported for the main thread and for other threads. The cases that depend on process-wide flags
 * run in a death-test child, so those flags start unset there.
 */
#include "runner/base/failure_notice.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "runner/base/output_capture.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/base/thread_name.hpp"

namespace runner {
namespace {

TEST(FailureNotice, Format) {
  EXPECT_EQ(format_failure_notice("native_setup", 4242, "tests/native_kiv.cpp", 80, 5,
                                  "exit code\n left: 1\nright: 0"),
            "\nthread 'native_setup' (4242) panicked at tests/native_kiv.cpp:80:5:\n"
            "exit code\n left: 1\nright: 0\n");
}

// Overlapping occurrences count too, since each next search starts one character past the last
// match.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++n;
  return n;
}

// The hint is a once-per-process affair, so it is checked in a fresh process.
TEST(FailureNotice, HintFollowsOnlyTheFirstNoticeOfTheProcess) {
  // The threadsafe style starts the child by running the test binary again, so it begins with
  // fresh process-wide flags and may start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto target = std::make_shared<CaptureBuffer>();
        std::thread worker([target] {
          set_current_thread_name("first_test");
          set_capture_target(target);
          // Three failures on one thread each write a notice, but only the first, "boom 0", is
          // followed by the hint; the checks below place the hint right between it and the second
          // notice.
          for (int i = 0; i < 3; ++i) {
            try {
              // fail() writes a notice and throws TestFailure; catching it keeps the loop going
              // for all three notices.
              fail("boom " + std::to_string(i));
            } catch (const TestFailure&) {
            }
          }
        });
        worker.join();
        const std::string text = target->copy();
        const bool ok =
            count(text, "\nthread 'first_test' (") == 3 &&
            count(text, "note: run with `KIVTEST_BACKTRACE=1` environment variable") == 1 &&
            text.find(
                "\nboom 0\nnote: run with `KIVTEST_BACKTRACE=1` environment variable to "
                "display a backtrace\n\nthread") != std::string::npos &&
            text.find(" panicked at runner/base/failure_notice_test.cpp:") != std::string::npos;
        if (!ok) ::write(STDERR_FILENO, text.data(), text.size());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FailureNotice, BacktraceVariableReplacesTheHint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must see a trace beginning at frame 0 right after the message, and no hint at all.
  EXPECT_EXIT(
      {
        set_backtrace_requested(true);  // in a child process: the setting is process-wide
        auto target = std::make_shared<CaptureBuffer>();
        set_capture_target(target);
        write_failure_notice("with trace", runner::SourceLocation::current());
        set_capture_target(nullptr);
        const std::string text = target->copy();
        const bool ok = text.find("\nwith trace\nstack backtrace:\n  0: ") != std::string::npos &&
                        text.find("note: run with") == std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FailureNotice, MainThreadIsNamedMain) {
  // gtest runs the tests on the process's main thread.
  EXPECT_EQ(current_thread_name(), "main");
  std::string other;
  std::thread([&] { other = current_thread_name(); }).join();
  // A thread that was never named reports <unnamed>, the name the terminate-hook test below
  // expects too.
  EXPECT_EQ(other, "<unnamed>");
}

}  // namespace
}  // namespace runner
