/*
 * Checks per-thread capture of the standard streams. A captured worker's cout, cerr and clog reach
 * its buffer while other threads reach the real descriptor, and concurrent workers never mix
 * buffers. Threads started by spawn_thread inherit a test's buffer, but what they write after
 * run_test has copied it is left out of the result. The streams also stay usable until exit, and
 * the terminate hook prints captured text before its notice. FdRedirect swaps a descriptor for a
 * temporary file to show what really reached it.
 */
#include "runner/base/output_capture.hpp"
#include "runner/base/capture_hooks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "runner/base/test_outcome.hpp"
#include "runner/test_execution.hpp"

namespace runner {
namespace {

// Collects what the process writes to a file descriptor while alive.
class FdRedirect {
 public:
  // A duplicate of the descriptor is saved first so that restore() can put it back; the fflush
  // sends pending stdio output to the old target before the swap.
  explicit FdRedirect(int fd) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(nullptr);
    std::FILE* tmp = std::tmpfile();
    file_ = tmp;
    ::dup2(::fileno(tmp), fd_);
  }
  ~FdRedirect() {
    // restore() sets saved_ to -1, so after an earlier text() there is nothing left to undo here.
    restore();
    std::fclose(file_);
  }
  // Restores the descriptor before reading, so no later write lands in the file, and reads the
  // file from its start.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int saved_;
  std::FILE* file_ = nullptr;
};

class OutputCapture : public ::testing::Test {
 protected:
  // Every test here expects the standard streams to go through the per-thread dispatch.
  void SetUp() override { install_capture_hooks(); }
};

TEST_F(OutputCapture, WorkerStreamsAreCapturedOtherThreadsReachTheConsole) {
  FdRedirect out(STDOUT_FILENO);
  auto target = std::make_shared<CaptureBuffer>();
  std::promise<void> worker_wrote;
  std::thread worker([&] {
    set_capture_target(target);
    std::cout << "to out " << 42 << '\n';
    std::cerr << "to err\n";
    // clog shares cerr's dispatching buffer, so it lands in the target too.
    std::clog << "to log\n";
    set_capture_target(nullptr);
    worker_wrote.set_value();
  });
  // This thread has no target, so its line goes to the redirected stdout while the worker's output
  // stays out of it.
  std::thread other([&] { std::cout << "uncaptured\n"; });
  worker_wrote.get_future().wait();
  other.join();
  worker.join();
  std::cout << "from the main thread\n";
  const std::string console = out.text();
  EXPECT_EQ(target->copy(), "to out 42\nto err\nto log\n");
  EXPECT_NE(console.find("uncaptured\n"), std::string::npos);
  EXPECT_NE(console.find("from the main thread\n"), std::string::npos);
  // None of the worker's captured text may reach the console.
  EXPECT_EQ(console.find("to out"), std::string::npos);
}

TEST_F(OutputCapture, ConcurrentWorkersKeepTheirOwnBuffers) {
  constexpr int kWorkers = 4;
  std::vector<std::shared_ptr<CaptureBuffer>> targets;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) targets.push_back(std::make_shared<CaptureBuffer>());
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      set_capture_target(targets[w]);
      // Writes from four threads interleave; each buffer must still hold exactly its own worker's
      // 200 pieces, in order.
      for (int i = 0; i < 200; ++i) std::cout << "w" << w << ' ';
    });
  }
  for (auto& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "w" + std::to_string(w) + " ";
    EXPECT_EQ(targets[w]->copy(), expected);
  }
}

TEST_F(OutputCapture, SpawnedThreadsInheritAndLateWritesAreLost) {
  std::promise<void> copied;
  std::shared_future<void> copied_future = copied.get_future().share();
  std::promise<void> late_written;
  std::thread helper;
  TestEntry entry;
  entry.desc.name = "starts_a_thread";
  entry.fn = [&] {
    // spawn_thread hands the helper the capture target of the thread running the test function.
    helper = spawn_thread([copied_future, &late_written] {
      std::cout << "helper before\n";
      copied_future.wait();
      std::cout << "helper after the copy\n";
      late_written.set_value();
    });
    // Let the helper's first line land before the test returns.
    while (capture_target()->copy().find("helper before") == std::string::npos) {
      std::this_thread::yield();
    }
  };
  const TestResult result = run_test(0, entry.desc, entry.fn, {});
  // Released only after run_test has returned with its copy of the output, so the helper's second
  // line comes too late to be in it.
  copied.set_value();
  late_written.get_future().wait();
  helper.join();
  // Only the line written before the copy is in the result; the line written after it is not.
  EXPECT_EQ(result.output, "helper before\n");
}

TEST_F(OutputCapture, NoTargetMeansTheRealStream) {
  FdRedirect err(STDERR_FILENO);
  EXPECT_EQ(capture_target(), nullptr);
  std::cerr << "straight to stderr\n";
  // Without a target the raw piece goes through write_console straight to the descriptor, after
  // the stream's text.
  write_captured_or_fd(STDERR_FILENO, "raw piece\n");
  EXPECT_EQ(err.text(), "straight to stderr\nraw piece\n");
}

// Exit status 0 in the child shows that writing through the dispatching buffer and flushing it at
// exit does not crash.
TEST(CaptureHooks, StreamsStayUsableUntilTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library flushes std::cout after all static objects are destroyed.
  EXPECT_EXIT(
      {
        install_capture_hooks();
        std::cout << "written before exit" << std::flush;
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): the death test's child has one thread
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TerminateHook, PrintsCapturedOutputThenTheNotice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "terminate_hook_stdout.txt";
  // The child's stdout goes to a file: the hook must put the worker's captured line there, and
  // write to stderr the notice located in capture_hooks.cpp, which the pattern matches.
  EXPECT_DEATH(
      {
        std::fflush(stdout);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        install_capture_hooks();
        std::thread worker([] {
          set_capture_target(std::make_shared<CaptureBuffer>());
          std::cout << "captured before the crash\n";
          // terminate without an active exception, on a thread that was never named, gives the
          // message and the thread name that the pattern expects.
          std::terminate();
        });
        worker.join();
      },
      "\nthread '<unnamed>' \\([0-9]+\\) panicked at "
      "runner/base/capture_hooks.cpp:[0-9]+:[0-9]+:\n"
      "terminate called without an active exception\n");
  // Read in the parent after the child has died: the file must hold exactly the captured line.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "captured before the crash\n");
}

}  // namespace
}  // namespace runner
