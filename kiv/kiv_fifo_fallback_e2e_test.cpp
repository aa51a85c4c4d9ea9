// End-to-end tests of poll where FIFOs cannot be made (vfat, exFAT, the
// Windows drives of WSL): a shim (kiv/test_shims/no_fifo_shim.cpp) makes
// mkfifo fail, and poll must still print, wake, defer and stop as usual.
#include <signal.h>

#include <memory>

#include "kiv/test_shims/shim_env.hpp"
#include "kiv/test_support/kiv_fixture.hpp"

namespace kiv::testing {
namespace {

using namespace std::chrono_literals;

// Matches may overlap, since each search resumes one byte after the last match.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The parameter is the name of the errno the shim gives mkfifo.
class KivFifoFallback : public KivTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // A poll that cannot make FIFOs, failing with the errno of the test's parameter.
  std::unique_ptr<BuiltKivChild> start_poll(std::vector<std::string> args) const {
    // No session is given, so each test names its perch on the command line.
    return std::make_unique<BuiltKivChild>(
        argv(std::move(args)), with_shim(env(std::nullopt), KIV_SHIM_NO_FIFO,
                                         {std::string("KIV_SHIM_MKFIFO_ERRNO=") + GetParam()}));
  }

  // Starts a setup poll and waits until it listens, so later sends reach a running poll.
  std::unique_ptr<BuiltKivChild> listening(const std::string& id,
                                           std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"poll", id, "--setup"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto poll = start_poll(args);
    EXPECT_TRUE(poll->wait_for_stderr("LISTENING:" + id, kGuard)) << poll->out_so_far();
    return poll;
  }
};

TEST_P(KivFifoFallback, ASendWakesThePollAndItSaysOnceThatWakeUpsArePolled) {
  ASSERT_EQ(kiv({"setup", "vfat"}).exit_code, 0);
  // This message waits before the poll starts and must be printed at once.
  ASSERT_EQ(kiv({"send", "vfat", "early"}, "waiting before\n").exit_code, 0);
  auto poll = start_poll({"poll", "vfat"});
  ASSERT_TRUE(poll->wait_for_stdout("__REPLY_TO__:early\n", kGuard)) << "prints what waits";
  for (int i = 0; i < 3; ++i) {
    const std::string body = "arrived-" + std::to_string(i);
    ASSERT_EQ(kiv({"send", "vfat", "late"}, body).exit_code, 0);
    ASSERT_TRUE(poll->wait_for_stdout(body + "\n__REPLY_TO__:late\n", kGuard)) << body;
  }
  ASSERT_EQ(kiv({"stop", "vfat"}).exit_code, 0);
  const auto r = poll->finish(kGuard);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The note that wake-ups are polled appears once per run, not once per wake-up.
  EXPECT_EQ(count_of(r.err, "polled"), 1u) << r.err;
  EXPECT_TRUE(r.err.find("STOPPED:vfat") != std::string::npos) << r.err;
  EXPECT_FALSE(path_exists(perch("vfat"))) << "stop removed the perch";
}

TEST_P(KivFifoFallback, ADeferredSendWaitsForTheNextPlainOne) {
  auto poll = listening("parent", {"--once"});
  ASSERT_EQ(kiv({"send", "parent", "notifier", "--deferred"}, "DEFERRED_NOTICE\n").exit_code, 0);
  // A 400 ms window in which the poll must neither exit nor print anything.
  poll->collect_for(400ms);
  EXPECT_TRUE(poll->running()) << "a deferred send must not wake the poll";
  EXPECT_EQ(poll->out_so_far(), "");
  ASSERT_EQ(kiv({"send", "parent", "notifier"}, "REAL_MESSAGE\n").exit_code, 0);
  const auto r = poll->finish(kGuard);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The deferred message is printed together with the plain one that woke the poll, ahead of it.
  EXPECT_EQ(r.out, "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
  // The wake file exists only while the poll runs and is gone once it exits.
  EXPECT_FALSE(path_exists(perch("parent") + "/wake")) << "the poll cleans up after itself";
}

TEST_P(KivFifoFallback, SignoffAndSignalsEndThePollAsWithAFifo) {
  auto signed_off = listening("leaver");
  ASSERT_EQ(kiv({"live", "signoff", "leaver"}).exit_code, 0);
  auto r = signed_off->finish(kGuard);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Signoff must end the poll well within the guard, not only when the guard runs out.
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.err.find("STOPPED:leaver") != std::string::npos) << r.err;

  auto signalled = listening("sig");
  // SIGTERM still ends the poll with exit 0 and removes its wake file.
  signalled->signal(SIGTERM);
  r = signalled->finish(kGuard);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(path_exists(perch("sig") + "/wake"));
}

INSTANTIATE_TEST_SUITE_P(MkfifoFails, KivFifoFallback,
                         ::testing::Values("EPERM", "EOPNOTSUPP", "EINVAL"));

}  // namespace
}  // namespace kiv::testing
