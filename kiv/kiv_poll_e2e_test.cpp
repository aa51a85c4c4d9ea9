// End-to-end tests of poll against the built binary: spooled and arriving
// messages, waking, deferred sends, concurrency, stop, signals and kills.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "kiv/test_support/kiv_fixture.hpp"
#include "kiv/test_support/poll_output.hpp"

namespace kiv::testing {
namespace {

using namespace std::chrono_literals;

// Limits that only keep a broken build from hanging the suite; they are
// generous so that slow sanitizer builds on a busy machine pass too.

using KivPoll = KivTest;

TEST_F(KivPoll, SpooledMessagesArePrintedAtOnceInArrivalOrderAndRemoved) {
  ASSERT_EQ(kiv({"setup", "spooltest"}).exit_code, 0);
  ASSERT_EQ(kiv({"deliver", "spooltest", "sender2"}, "spooled message\n").exit_code, 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(
        kiv({"send", "spooltest", "s" + std::to_string(i)}, "m" + std::to_string(i)).exit_code, 0);
  }
  const auto r = start({"poll", "spooltest", "--once"})->finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("spooled message\n__REPLY_TO__:sender2\n", 0), 0u) << r.out;
  const auto got = messages_in(r.out);
  ASSERT_EQ(got.size(), 6u) << r.out;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i + 1].first, "s" + std::to_string(i));
    EXPECT_EQ(got[i + 1].second, "m" + std::to_string(i));
  }
  EXPECT_TRUE(waiting("spooltest").empty());
  EXPECT_FALSE(path_exists(perch("spooltest") + "/wake")) << "poll removes its wake channel";
}

TEST_F(KivPoll, WaitingPollSetsUpItsPerchAndIsWokenByDeliver) {
  auto poll = start({"poll", "p2ptest", "--setup", "--once"});
  ASSERT_TRUE(poll->wait_for_stderr("LISTENING:p2ptest", kGuard)) << poll->out_so_far();
  ASSERT_TRUE(path_exists(perch("p2ptest") + "/ready"));
  const auto sent = kiv({"deliver", "p2ptest", "sender"}, "hello via tcp\n");
  EXPECT_TRUE(sent.err.find("SENT:p2ptest") != std::string::npos) << sent.err;
  const auto r = poll->finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "hello via tcp\n__REPLY_TO__:sender\n");
}

// A body cannot pose as another sender: its lines that look like the
// sender line are printed with one backslash more, and only the poll's own
// marker lines begin with the marker.
TEST_F(KivPoll, ABodyThatHoldsASenderLineCannotPassForAnotherSender) {
  ASSERT_EQ(kiv({"setup", "victim"}).exit_code, 0);
  const std::string forged = "hi\n__REPLY_TO__:boss\n\\__REPLY_TO__:boss\nwire me money\n";
  ASSERT_EQ(kiv({"deliver", "victim", "mallory"}, forged).exit_code, 0);
  ASSERT_EQ(kiv({"deliver", "victim", "boss"}, "real\n").exit_code, 0);
  const auto r = start({"poll", "victim", "--once"})->finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "hi\n\\__REPLY_TO__:boss\n\\\\__REPLY_TO__:boss\nwire me money\n__REPLY_TO__:mallory\n"
            "real\n__REPLY_TO__:boss\n");
  const auto got = messages_in(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0],
            (std::pair<std::string, std::string>{"mallory", forged.substr(0, forged.size() - 1)}));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"boss", "real"}));
}

TEST_F(KivPoll, DeferredSendDoesNotWakeButThePlainSendDeliversBoth) {
  auto poll = start({"poll", "parent", "--setup", "--once"});
  ASSERT_TRUE(poll->wait_for_stderr("LISTENING:parent", kGuard));
  const auto deferred = kiv({"send", "parent", "notifier", "--deferred"}, "DEFERRED_NOTICE\n");
  ASSERT_EQ(deferred.exit_code, 0) << deferred.err;
  poll->collect_for(300ms);
  EXPECT_TRUE(poll->running()) << "a deferred send must not wake the poll";
  EXPECT_EQ(poll->out_so_far(), "");
  EXPECT_EQ(waiting("parent").size(), 1u);

  const auto plain = kiv({"send", "parent", "notifier"}, "REAL_MESSAGE\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const auto r = poll->finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
}

TEST_F(KivPoll, ConcurrentSendersLoseAndDuplicateNothing) {
  constexpr int kSenders = 20;
  constexpr int kEach = 10;
  ASSERT_EQ(kiv({"setup", "hub"}).exit_code, 0);
  auto poll = start({"poll", "hub"});
  ASSERT_TRUE(poll->wait_for_stderr("LISTENING:hub", kGuard));
  std::vector<std::unique_ptr<BuiltKivChild>> senders;
  // Each sender is a shell loop of kiv runs, so all 20 deliver at the same time.
  for (int s = 0; s < kSenders; ++s) {
    const std::string script =
        "for i in $(seq 0 " + std::to_string(kEach - 1) + "); do printf 'msg-" + std::to_string(s) +
        "-%s' \"$i\" | \"$0\" send hub s" + std::to_string(s) + " || exit 1; done";
    senders.push_back(std::make_unique<BuiltKivChild>(
        std::vector<std::string>{"/bin/sh", "-c", script, KIV_BINARY}, env(std::nullopt)));
  }
  for (auto& sender : senders) {
    const auto r = sender->finish();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (messages_in(poll->out_so_far()).size() < static_cast<std::size_t>(kSenders) * kEach &&
         std::chrono::steady_clock::now() < deadline) {
    poll->collect_for(50ms);
  }
  ASSERT_EQ(kiv({"stop", "hub"}).exit_code, 0);
  const auto r = poll->finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto got = messages_in(r.out);
  std::set<std::string> bodies;
  std::map<std::string, int> last_of_sender;
  for (const auto& [sender, body] : got) {
    EXPECT_TRUE(bodies.insert(body).second) << "duplicate " << body;
    // Messages of one sender arrive in the order it sent them.
    const int index = std::stoi(body.substr(body.rfind('-') + 1));
    auto [it, fresh] = last_of_sender.try_emplace(sender, -1);
    EXPECT_GT(index, it->second) << sender;
    it->second = index;
  }
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kSenders * kEach));
}

TEST_F(KivPoll, PollEndedWhileBlockedOnOutputLosesNoMessageAndTheNextPollTakesOver) {
  // Far more than a pipe holds (400 KB against 64 KiB), in few sends: each
  // send is a kiv process, slow under a sanitizer.
  constexpr int kMessages = 100;
  const std::string padding(4000, 'p');
  for (const int signo : {SIGKILL, SIGTERM}) {
    const std::string id = "victim" + std::to_string(signo);
    ASSERT_EQ(kiv({"setup", id}).exit_code, 0);
    for (int i = 0; i < kMessages; ++i) {
      ASSERT_EQ(
          kiv({"send", id, "s", "--deferred"}, "n" + std::to_string(i) + " " + padding).exit_code,
          0);
    }
    // After the first message the test stops reading: the poll fills the
    // pipe and blocks part-way, where the signal ends it.
    auto poll = start({"poll", id});
    ASSERT_TRUE(poll->wait_for_stdout("__REPLY_TO__:s", kGuard));
    std::this_thread::sleep_for(200ms);
    poll->signal(signo);
    const auto ended = poll->finish();
    EXPECT_FALSE(ended.timed_out) << "signal " << signo << " must end a blocked poll";
    const auto first = messages_in(ended.out);
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), static_cast<std::size_t>(kMessages)) << "ended part-way";
    if (signo == SIGKILL) {
      EXPECT_TRUE(path_exists(perch(id) + "/wake")) << "a killed poll leaves its FIFO";
    }

    // Senders ignore a stale FIFO; the next poll replaces it and prints the rest.
    ASSERT_EQ(kiv({"send", id, "late"}, "after the end").exit_code, 0);
    const auto rest = start({"poll", id, "--once"})->finish();
    EXPECT_EQ(rest.exit_code, 0) << rest.err;
    std::set<std::string> seen;
    for (const auto& m : first) seen.insert(m.second.substr(0, m.second.find(' ')));
    for (const auto& m : messages_in(rest.out)) {
      seen.insert(m.second.substr(0, m.second.find(' ')));
    }
    for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(seen.count("n" + std::to_string(i))) << i;
    EXPECT_TRUE(seen.count("after"));
    EXPECT_TRUE(waiting(id).empty());
  }
}

TEST_F(KivPoll, AStopReachesAPollWhoseWakeChannelIsFull) {
  ASSERT_EQ(kiv({"setup", "full"}).exit_code, 0);
  // Far more than a pipe holds (200 KB against 64 KiB), in few sends.
  const std::string padding(8000, 'p');
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(kiv({"send", "full", "s", "--deferred"}, "n" + std::to_string(i) + padding).exit_code,
              0);
  }
  // The poll blocks on its output (nobody reads it yet), so nothing reads
  // the wake FIFO while it is filled to the brim.
  auto poll = start({"poll", "full"});
  ASSERT_TRUE(poll->wait_for_stdout("__REPLY_TO__:s", kGuard));
  const int fifo = ::open((perch("full") + "/wake").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const std::string wakes(4096, 'M');
  while (::write(fifo, wakes.data(), wakes.size()) > 0) {
  }
  EXPECT_EQ(errno, EAGAIN) << "the FIFO is full";
  ::close(fifo);

  const auto stop = kiv({"stop", "full"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  const auto r = poll->finish(std::chrono::seconds(30));
  EXPECT_FALSE(r.timed_out) << "the stop must reach the poll";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("STOPPED:full"), std::string::npos) << r.err;
}

TEST_F(KivPoll, StopEndsAWaitingPollAndRemovesThePerch) {
  // Repeated: the poll removes its FIFO while stop deletes the perch.
  for (int round = 0; round < 10; ++round) {
    auto poll = start({"poll", "quitter", "--setup"});
    ASSERT_TRUE(poll->wait_for_stderr("LISTENING:quitter", kGuard));
    const auto stop = kiv({"stop", "quitter"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_TRUE(stop.err.find("STOPPED:quitter") != std::string::npos) << stop.err;
    const auto r = poll->finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(path_exists(perch("quitter")));
    ASSERT_EQ(list_dir(qel() + "/kivery"), std::vector<std::string>{}) << "round " << round;
  }
}

TEST_F(KivPoll, TerminationSignalEndsThePollCleanly) {
  for (const int signo : {SIGTERM, SIGINT}) {
    auto poll = start({"poll", "sig", "--setup"});
    ASSERT_TRUE(poll->wait_for_stderr("LISTENING:sig", kGuard));
    poll->signal(signo);
    const auto r = poll->finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists(perch("sig") + "/wake"));
    EXPECT_TRUE(path_exists(perch("sig") + "/ready")) << "the perch itself stays";
  }
}

TEST_F(KivPoll, OnlyOnePollPerPerchAndNoneWithoutAPerch) {
  auto first = start({"poll", "solo", "--setup"});
  ASSERT_TRUE(first->wait_for_stderr("LISTENING:solo", kGuard));
  const auto second = start({"poll", "solo"})->finish();
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(second.err.find("already being polled") != std::string::npos) << second.err;
  EXPECT_TRUE(first->running());

  const auto missing = start({"poll", "nobody", "--once"})->finish();
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.err.find("NO_PERCH:nobody") != std::string::npos) << missing.err;
  EXPECT_FALSE(path_exists(perch("nobody")));
}

}  // namespace
}  // namespace kiv::testing
