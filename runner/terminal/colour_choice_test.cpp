/*
 * Checks use_colour against each mix of option, capture and terminal, and that an output sink
 * reports a pseudo-terminal as a terminal and either end of a pipe as not.
 */
#include "runner/terminal/colour_choice.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runner/base/output_sink.hpp"

namespace runner::terminal {
namespace {

TEST(ColourChoiceTest, FollowsTheColourOption) {
  struct Case {
    ColorConfig config;
    bool no_capture;
    bool terminal;
    bool expected;
  };
  const Case cases[] = {
      {ColorConfig::kAlways, false, false, true}, {ColorConfig::kAlways, true, false, true},
      {ColorConfig::kAlways, true, true, true},   {ColorConfig::kNever, false, true, false},
      {ColorConfig::kNever, true, true, false},   {ColorConfig::kAuto, false, true, true},
      {ColorConfig::kAuto, false, false, false},  {ColorConfig::kAuto, true, true, false},
      {ColorConfig::kAuto, true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(use_colour(c.config, c.no_capture, c.terminal), c.expected)
        << static_cast<int>(c.config) << " no_capture=" << c.no_capture
        << " terminal=" << c.terminal;
  }
}

// Closes the descriptor it owns.
class Fd {
 public:
  // Takes ownership; a negative value, such as a failed call's result, is held but never closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(ColourChoiceTest, APseudoTerminalIsATerminalAndAPipeIsNot) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  // Skips where pseudo-terminals cannot be opened, rather than failing.
  if (master.get() < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  char name[256];
  // The path of the follower device, opened below as the descriptor that is checked.
  ASSERT_EQ(::ptsname_r(master.get(), name, sizeof name), 0);
  // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
  Fd follower(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(follower.get(), 0) << name;
  EXPECT_TRUE(FdSink(follower.get()).is_terminal());

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  EXPECT_FALSE(FdSink(write_end.get()).is_terminal());
  // Both ends are checked, so neither direction of a pipe counts as a terminal.
  EXPECT_FALSE(FdSink(read_end.get()).is_terminal());
}

}  // namespace
}  // namespace runner::terminal
