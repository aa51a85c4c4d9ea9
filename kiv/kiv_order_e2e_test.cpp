// End-to-end tests of arrival order: a poll prints messages in the order they
// were stored, whatever the real-time clock says, and no message ever takes
// another's place. A shim (kiv/test_shims/clock_shim.cpp) moves the clock.
#include <map>
#include <memory>

#include "kiv/test_shims/shim_env.hpp"
#include "kiv/test_support/kiv_fixture.hpp"
#include "kiv/test_support/poll_output.hpp"

namespace kiv::testing {
namespace {

class KivOrder : public KivTest {
 protected:
  RunResult send_with_clock(const std::string& target, const std::string& body,
                            std::initializer_list<std::string> clock) const {
    // The shim is loaded through an LD_PRELOAD entry that with_shim adds to the environment, so
    // only this send sees the moved clock; the other sends in these tests run on the real one.
    return run_built_kiv(argv({"send", target, "sender"}),
                         with_shim(env(std::nullopt), KIV_SHIM_CLOCK, clock), body);
  }
};

TEST_F(KivOrder, MessagesKeepSendOrderWhenTheClockStepsBack) {
  struct Case {
    const char* name;
    std::initializer_list<std::string> second_clock;
  };
  // Each case moves the second send's clock behind the first's: by a second, by a day, or pinned
  // near the epoch.
  const Case cases[] = {
      {"one second back", {"KIV_SHIM_REALTIME_SHIFT_MS=-1000"}},
      {"a day back", {"KIV_SHIM_REALTIME_SHIFT_MS=-86400000"}},
      {"to 1970", {"KIV_SHIM_REALTIME_FIXED_NS=1"}},
  };
  for (const auto& c : cases) {
    // Each case reuses perch "ordered"; setting it up again must still succeed, and the poll
    // --once of the round before has emptied its inbox.
    ASSERT_EQ(kiv({"setup", "ordered"}).exit_code, 0);
    ASSERT_EQ(kiv({"send", "ordered", "sender"}, "first").exit_code, 0) << c.name;
    const auto second = send_with_clock("ordered", "second", c.second_clock);
    ASSERT_EQ(second.exit_code, 0) << c.name << ": " << second.err;
    ASSERT_EQ(kiv({"send", "ordered", "sender"}, "third").exit_code, 0) << c.name;
    const auto r = kiv({"poll", "ordered", "--once"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The poll prints each body followed by its sender marker, so the order of the three bodies is
    // the order of storage.
    EXPECT_EQ(r.out,
              "first\n__REPLY_TO__:sender\nsecond\n__REPLY_TO__:sender\n"
              "third\n__REPLY_TO__:sender\n")
        << c.name;
  }
}

TEST_F(KivOrder, SendersThatWouldPickTheSameNameReplaceNoMessage) {
  // Same clock reading and same process id: every input of the name is equal.
  const std::initializer_list<std::string> twin = {"KIV_SHIM_REALTIME_FIXED_NS=1765000000000000000",
                                                   "KIV_SHIM_PID=4242"};
  ASSERT_EQ(kiv({"setup", "twins"}).exit_code, 0);
  for (const char* body : {"one", "two", "three"}) {
    const auto r = send_with_clock("twins", body, twin);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Three files after three sends whose every name input is equal, so no send overwrote another.
  EXPECT_EQ(waiting("twins").size(), 3u);
  const auto r = kiv({"poll", "twins", "--once"});
  EXPECT_EQ(r.out,
            "one\n__REPLY_TO__:sender\ntwo\n__REPLY_TO__:sender\nthree\n__REPLY_TO__:sender\n");
}

TEST_F(KivOrder, ConcurrentSendersKeepTheirOwnOrderWhileTheClockJumps) {
  // 8 senders of 10 messages each, 80 messages in all.
  constexpr int kSenders = 8;
  constexpr int kEach = 10;
  ASSERT_EQ(kiv({"setup", "hub"}).exit_code, 0);
  // Every other message of each sender is sent with the clock 5 s behind.
  auto shifted = with_shim(env(std::nullopt), KIV_SHIM_CLOCK, {"KIV_SHIM_REALTIME_SHIFT_MS=-5000"});
  std::string preload;
  // The LD_PRELOAD entry is taken out of the shared environment and kept aside, so the script can
  // switch the shim on per send.
  for (auto it = shifted.begin(); it != shifted.end();) {
    if (it->starts_with("LD_PRELOAD=")) {
      // Eleven is the length of "LD_PRELOAD=", leaving just the preload path.
      preload = it->substr(11);
      it = shifted.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<std::unique_ptr<BuiltKivChild>> senders;
  for (int s = 0; s < kSenders; ++s) {
    // In the script $0 is the kiv binary and $1 the preload path; odd i sends with the shim, even
    // i without, so sender s sends bodies m-s-0 to m-s-9.
    const std::string script =
        "for i in $(seq 0 " + std::to_string(kEach - 1) +
        "); do if [ $((i % 2)) -eq 1 ]; then export LD_PRELOAD=\"$1\"; else unset LD_PRELOAD; fi; "
        "printf 'm-" +
        std::to_string(s) + "-%s' \"$i\" | \"$0\" send hub s" + std::to_string(s) +
        " || exit 1; done";
    senders.push_back(std::make_unique<BuiltKivChild>(
        std::vector<std::string>{"/bin/sh", "-c", script, KIV_BINARY, preload}, shifted));
  }
  for (auto& sender : senders) {
    const auto r = sender->finish(kGuard);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const auto r = kiv({"poll", "hub", "--once"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto got = messages_in(r.out);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kSenders * kEach));
  std::map<std::string, std::vector<int>> order_of_sender;
  for (const auto& [sender, body] : got) {
    // The number after the last '-' is the sender's send index, as in "m-3-7" giving 7.
    order_of_sender[sender].push_back(std::stoi(body.substr(body.rfind('-') + 1)));
  }
  std::vector<int> sent_order(kEach);
  for (int i = 0; i < kEach; ++i) sent_order[i] = i;
  EXPECT_EQ(order_of_sender.size(), static_cast<std::size_t>(kSenders));
  // Each sender's bodies must come out as 0 to 9 in order, though half were sent with a clock five
  // seconds behind.
  for (const auto& [sender, order] : order_of_sender) EXPECT_EQ(order, sent_order) << sender;
}

}  // namespace
}  // namespace kiv::testing
