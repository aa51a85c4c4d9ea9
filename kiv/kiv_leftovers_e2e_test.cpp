// What a kiv killed midway leaves behind, and the commands that clear it: a
// sender's half-written temporary file, swept by the next send, setup, list
// or poll of that inbox; a stop's half-removed perch, finished by the next
// command that opens the kivery. What a live process is still working on
// (it holds a lock on it) is never touched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kiv/test_support/kiv_fixture.hpp"
#include "kiv/test_support/temp_dir.hpp"

namespace kiv::testing {
namespace {

// Holds a lock on `path` as a live kiv does on what it is working on.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << path;
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

using KivLeftovers = KivTest;

TEST_F(KivLeftovers, ADeadSendersTemporaryFileIsSweptAndALiveOnesIsKept) {
  // Each command that reads the inbox sweeps: a send, a setup again, a list.
  const std::vector<std::vector<std::string>> sweepers = {
      {"send", "box", "s"}, {"setup", "box"}, {"list"}};
  for (const auto& command : sweepers) {
    SCOPED_TRACE(command.front());
    ASSERT_EQ(kiv({"setup", "box"}).exit_code, 0);
    // What a sender killed before publishing leaves, and a sender at work.
    write_file(inbox("box") + "/.4242-0.tmp", "from dead\nhalf a mess");
    write_file(inbox("box") + "/.4243-7.tmp", "from alive\nstill writ");
    const HeldLock live(inbox("box") + "/.4243-7.tmp");
    const auto r = kiv(command, "a message");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists(inbox("box") + "/.4242-0.tmp"));
    EXPECT_TRUE(path_exists(inbox("box") + "/.4243-7.tmp")) << "a live sender's file stays";
    ASSERT_EQ(::unlink((inbox("box") + "/.4243-7.tmp").c_str()), 0);
    ASSERT_EQ(kiv({"stop", "box"}).exit_code, 0);
  }
}

TEST_F(KivLeftovers, OnceAPollHasPrintedEverythingTheInboxHoldsNoFile) {
  ASSERT_EQ(kiv({"setup", "box"}).exit_code, 0);
  for (int i = 0; i < 3; ++i) {
    write_file(inbox("box") + "/.9" + std::to_string(i) + "-0.tmp", "from dead\nhalf");
  }
  ASSERT_EQ(kiv({"send", "box", "s", "--deferred"}, "whole").exit_code, 0);
  const auto poll = start({"poll", "box", "--once"})->finish();
  EXPECT_EQ(poll.exit_code, 0) << poll.err;
  EXPECT_NE(poll.out.find("whole"), std::string::npos) << poll.out;
  EXPECT_EQ(list_dir(inbox("box")), std::vector<std::string>{});
}

TEST_F(KivLeftovers, AStopThatDiedMidwayIsFinishedByTheNextCommand) {
  ASSERT_EQ(kiv({"setup", "gone"}).exit_code, 0);
  ASSERT_EQ(kiv({"send", "gone", "s"}, "never read").exit_code, 0);
  ASSERT_EQ(kiv({"setup", "busy"}).exit_code, 0);
  // A stop renames the perch out of the way, then deletes it; one died in
  // between, another is still at work (it holds the perch's lock).
  const std::string kivery = qel() + "/kivery";
  ASSERT_EQ(::rename(perch("gone").c_str(), (kivery + "/.removing-gone-4242-1").c_str()), 0);
  ASSERT_EQ(::rename(perch("busy").c_str(), (kivery + "/.removing-busy-4243-2").c_str()), 0);
  const HeldLock live(kivery + "/.removing-busy-4243-2");

  const auto r = kiv({"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "No kivs.\n");
  EXPECT_EQ(list_dir(kivery), std::vector<std::string>{".removing-busy-4243-2"});
}

TEST_F(KivLeftovers, APollLeftWaitingByAStopThatDiedIsWokenWhenTheStopIsFinished) {
  auto poll = start({"poll", "waiter", "--setup"});
  ASSERT_TRUE(poll->wait_for_stderr("LISTENING:waiter", kGuard));
  // The stop died after renaming the perch and before waking the poll.
  const std::string kivery = qel() + "/kivery";
  ASSERT_EQ(::rename(perch("waiter").c_str(), (kivery + "/.removing-waiter-4242-3").c_str()), 0);
  EXPECT_EQ(kiv({"list"}).exit_code, 0);
  const auto r = poll->finish();
  EXPECT_FALSE(r.timed_out) << "the poll must end";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(kivery), std::vector<std::string>{});
}

}  // namespace
}  // namespace kiv::testing
