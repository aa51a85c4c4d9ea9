/*
 * Tests the wake channel in a fresh temporary directory opened as a directory descriptor: senders
 * with no listener, a listener taking message and stop wakes, a flood of unread wakes, and
 * replacement and removal of the "wake" entry. Several checks expect the temporary directory to
 * support FIFOs.
 */
#include "kiv/wake.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <optional>

#include "kiv/test_support/temp_dir.hpp"

namespace kiv {
namespace {

using testing::TempDir;

class WakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_fd_ = UniqueFd(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_fd_.valid());
  }
  std::string fifo_path() const { return dir_.path() + "/" + kWakeFifoName; }
  bool is_fifo() const {
    struct stat st {};
    return ::lstat(fifo_path().c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  // A zero timeout makes poll report at once whether a wake byte is waiting.
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  TempDir dir_;
  UniqueFd dir_fd_;
};

TEST_F(WakeTest, WakingWithNobodyListeningSucceeds) {
  // With no wake entry the open fails with ENOENT, and with a FIFO but no reader with ENXIO; both
  // count as nobody waiting.
  EXPECT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok()) << "no FIFO";
  ASSERT_EQ(::mkfifo(fifo_path().c_str(), 0600), 0);
  EXPECT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok()) << "stale FIFO, no reader";
}

TEST_F(WakeTest, ListenerSeesMessageAndStopWakesAndStopWins) {
  auto listener = WakeListener::open(dir_fd_.get());
  ASSERT_TRUE(listener.is_ok()) << listener.error;
  // The listener holds both ends, so its fresh FIFO is neither readable nor hung up.
  EXPECT_FALSE(readable(listener.value->fd()));
  EXPECT_EQ(listener.value->take_wakes(), WakeListener::Received::kNothing);

  ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok());
  ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok());
  EXPECT_TRUE(readable(listener.value->fd()));
  EXPECT_EQ(listener.value->take_wakes(), WakeListener::Received::kMessage);
  EXPECT_FALSE(readable(listener.value->fd())) << "all wake bytes consumed at once";

  ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok());
  ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kStop).is_ok());
  ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok());
  EXPECT_EQ(listener.value->take_wakes(), WakeListener::Received::kStop);
}

TEST_F(WakeTest, ManyUnreadWakesNeverBlockOrFailTheSender) {
  auto listener = WakeListener::open(dir_fd_.get());
  ASSERT_TRUE(listener.is_ok());
  // More bytes than a default Linux pipe holds, so later writes meet EAGAIN, which send_wake
  // treats as success.
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok()) << i;
  }
  EXPECT_EQ(listener.value->take_wakes(), WakeListener::Received::kMessage);
}

TEST_F(WakeTest, ReplacesAStaleFifoOrAForeignFileAndRemovesItsFifoAtTheEnd) {
  // A regular file named wake is unlinked and replaced by a FIFO.
  testing::write_file(fifo_path(), "not a fifo");
  {
    auto listener = WakeListener::open(dir_fd_.get());
    ASSERT_TRUE(listener.is_ok()) << listener.error;
    EXPECT_TRUE(is_fifo());
  }
  EXPECT_FALSE(testing::path_exists(fifo_path()));

  ASSERT_EQ(::mkfifo(fifo_path().c_str(), 0600), 0);  // left by a killed poll
  {
    auto listener = WakeListener::open(dir_fd_.get());
    ASSERT_TRUE(listener.is_ok()) << listener.error;
    // The existing FIFO is reused, and a wake sent through it still reaches the listener.
    ASSERT_TRUE(send_wake(dir_fd_.get(), WakeKind::kMessage).is_ok());
    EXPECT_EQ(listener.value->take_wakes(), WakeListener::Received::kMessage);
  }
  EXPECT_FALSE(testing::path_exists(fifo_path()));
}

}  // namespace
}  // namespace kiv
