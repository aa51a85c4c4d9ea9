#include "runner/base/output_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "runner/base/stop_notice.hpp"

namespace runner {
namespace {

struct PipeEnds {
  PipeEnds() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~PipeEnds() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  int read_end = -1;
  int write_end = -1;
};

class ConsoleSink : public ::testing::Test {
 protected:
  void SetUp() override { stop_notice().reset_for_testing(); }
  void TearDown() override { stop_notice().reset_for_testing(); }
};

// Written in pieces, a text larger than the pipe still arrives whole and in order.
TEST_F(ConsoleSink, ALongTextArrivesWhole) {
  PipeEnds pipe;
  std::string text;
  for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ",";
  auto reader = std::async(std::launch::async, [&] {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe.read_end, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  });
  FdSink sink(pipe.write_end);
  sink.write(text);
  ::close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_EQ(reader.get(), text);
}

// Whatever the console is (a file, a pipe, a terminal, /dev/null), every
// byte goes out, in order, each write whole.
TEST_F(ConsoleSink, EveryKindOfConsoleGetsTheWholeText) {
  const std::string text = "test a ... ok\n" + std::string(std::size_t{3} * PIPE_BUF, 'x') + "\n";
  {
    char path[] = "/tmp/console_sink_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    FdSink sink(fd);
    sink.write(text);
    sink.write("end\n");
    std::string got(text.size() + 4, '\0');
    EXPECT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, text + "end\n") << "a file";
    ::close(fd);
  }
  {
    PipeEnds pipe;
    FdSink sink(pipe.write_end);
    sink.write("ok\n");
    sink.write("more\n");
    char buffer[16] = {};
    ASSERT_EQ(::read(pipe.read_end, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 8), "ok\nmore\n") << "a pipe";
  }
  {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    const int follower = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(follower, 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(follower, &mode), 0);
    ::cfmakeraw(&mode);  // the bytes as written, no line feed translation
    ASSERT_EQ(::tcsetattr(follower, TCSANOW, &mode), 0);
    FdSink sink(follower);
    sink.write("ok\n");
    char buffer[16] = {};
    ASSERT_EQ(::read(master, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "ok\n") << "a terminal";
    ::close(follower);
    ::close(master);
  }
  {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    FdSink sink(null);
    EXPECT_NO_THROW(sink.write(text));
    ::close(null);
  }
}

// A reader that never reads holds a write only until a stop comes; the
// write then fails, and so do later ones, at once.
TEST_F(ConsoleSink, AStopEndsAWriteThatTheReaderDoesNotTake) {
  PipeEnds pipe;
  FdSink sink(pipe.write_end);
  auto blocked = std::async(std::launch::async, [&] {
    try {
      sink.write(std::string(1 << 20, 'x'));  // far more than a pipe holds
    } catch (const IoError& e) {
      return std::string(e.what());
    }
    return std::string("written");
  });
  // Nothing reads, so the write cannot end before the stop.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  stop_notice().post();
  EXPECT_EQ(blocked.get(), "the output was not read for 500 ms after a stop signal");
  EXPECT_THROW(sink.write("more"), IoError);
}

// After a stop a console with room still takes what it can.
TEST_F(ConsoleSink, AfterAStopAConsoleWithRoomStillTakesOutput) {
  PipeEnds pipe;
  stop_notice().post();
  FdSink sink(pipe.write_end);
  sink.write("summary\n");
  char buffer[16] = {};
  ASSERT_EQ(::read(pipe.read_end, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "summary\n");
}

}  // namespace
}  // namespace runner
