/*
 * Runs real /bin/sh scripts through spawn_child and an OutputDrain, pumping with a deadline and
 * usually the child's exit descriptor, then checks which Stop came back and what each buffer
 * holds.
 */
#include "process/output_drain.hpp"

#include <gtest/gtest.h>

#include "process/spawn.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;
using Stop = OutputDrain::Stop;
using Clock = std::chrono::steady_clock;

struct Running {
  SpawnedChild child;
  OutputDrain io;
};

// Throws when the child cannot start, since no test can go on without it; cap is each stream's
// byte limit.
Running start_drained(std::string script, std::size_t cap = OutputDrain::kUnlimited) {
  std::error_code error;
  std::optional<SpawnedChild> child = spawn_child(
      SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {"PATH=/usr/bin:/bin"}}, error);
  if (!child) throw std::system_error(error);
  OutputDrain io(std::move(child->out), std::move(child->err), cap);
  return Running{std::move(*child), std::move(io)};
}

TEST(OutputDrain, FeedsTheInputAndReadsBothStreamsTogether) {
  // Far more than a pipe holds, in both directions at once.
  const std::string input(1 << 20, 'i');
  // Both directions carry far more than a pipe holds, so the test passes only if input is written
  // while stdout is read.
  Running run = start_drained("cat; head -c 1048576 /dev/zero >&2");
  run.io.feed_input(std::move(run.child.in), input);
  EXPECT_EQ(run.io.pump(Clock::now() + 60s, run.child.process.exit_fd()), Stop::kEnded);
  EXPECT_TRUE(run.io.exit_seen());
  EXPECT_EQ(run.io.bytes(Stream::kStdout), input);
  EXPECT_EQ(run.io.bytes(Stream::kStderr).size(), 1u << 20);
}

TEST(OutputDrain, AChildThatNeverReadsItsInputEndsTheInputQuietly) {
  Running run = start_drained("exit 0");
  // The shell exits without reading, so the writes fail with EPIPE and the input closes.
  run.io.feed_input(std::move(run.child.in), std::string(1 << 20, 'x'));
  EXPECT_EQ(run.io.pump(Clock::now() + 60s, run.child.process.exit_fd()), Stop::kEnded);
  EXPECT_FALSE(run.io.input_open());  // and this process got no SIGPIPE
}

TEST(OutputDrain, StopsAtTheDeadline) {
  // sleep keeps stdout open and the shell alive past the deadline.
  Running run = start_drained("printf partial; exec sleep 100");
  const auto deadline = Clock::now() + 200ms;
  EXPECT_EQ(run.io.pump(deadline, run.child.process.exit_fd()), Stop::kDeadline);
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_EQ(run.io.bytes(Stream::kStdout), "partial");
  EXPECT_FALSE(run.io.exit_seen());
}

TEST(OutputDrain, OutputHeldOpenAfterTheExitEndsAtTheDeadline) {
  // The background sleep holds the output pipes, so the exit is seen while output stays open.
  Running run = start_drained("sleep 100 & exit 0");
  EXPECT_EQ(run.io.pump(Clock::now() + 300ms, run.child.process.exit_fd()), Stop::kDeadline);
  EXPECT_TRUE(run.io.exit_seen());
  EXPECT_TRUE(run.io.output_open());
}

TEST(OutputDrain, StopsAtTheCapHoldingExactlyTheCap) {
  for (const Stream stream : {Stream::kStdout, Stream::kStderr}) {
    // yes never stops, so the cap is passed, and the buffer's capacity must not grow past it.
    Running run = start_drained(stream == Stream::kStdout ? "exec yes" : "exec yes >&2", 100000);
    EXPECT_EQ(run.io.pump(Clock::now() + 60s, run.child.process.exit_fd()), Stop::kTooMuchOutput);
    ASSERT_EQ(run.io.overflowed(), stream);
    EXPECT_EQ(run.io.bytes(stream).size(), 100000u);
    EXPECT_LE(run.io.bytes(stream).capacity(), 100000u);
    EXPECT_EQ(run.io.pump(Clock::now() + 60s), Stop::kTooMuchOutput) << "stays stopped";
  }
}

TEST(OutputDrain, ExactlyTheCapIsStillAllowed) {
  // A read that reaches max_bytes but does not pass it is no overflow.
  Running run = start_drained("head -c 100000 /dev/zero", 100000);
  EXPECT_EQ(run.io.pump(Clock::now() + 60s, run.child.process.exit_fd()), Stop::kEnded);
  EXPECT_EQ(run.io.bytes(Stream::kStdout).size(), 100000u);
}

TEST(OutputDrain, StopsWhenTheConditionHolds) {
  Running run = start_drained("echo ready >&2; exec sleep 100");
  // With -1 no exit is watched, and the condition ends the pump while sleep keeps both outputs
  // open.
  EXPECT_EQ(run.io.pump(Clock::now() + 60s, -1,
                        [&] { return run.io.bytes(Stream::kStderr) == "ready\n"; }),
            Stop::kCondition);
  EXPECT_TRUE(run.io.output_open());
}

}  // namespace
}  // namespace process
