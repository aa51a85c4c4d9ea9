#include "runner/result_channel.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace runner {
namespace {

TestResult result_with_id(TestId id) {
  TestResult r;
  r.id = id;
  return r;
}

TEST(ResultChannel, DeliversEveryResultFromManySendersOnce) {
  ResultChannel channel;
  constexpr int kSenders = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&channel, s] {
      for (int i = 0; i < kEach; ++i) channel.send(result_with_id(s * kEach + i));
    });
  }
  std::set<TestId> seen;
  for (int i = 0; i < kSenders * kEach; ++i) seen.insert(channel.receive().id);
  for (auto& t : senders) t.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kEach));
}

TEST(ResultChannel, ReceiveUntilReturnsNothingAfterThePassedDeadline) {
  ResultChannel channel;
  EXPECT_FALSE(channel.receive_until(ResultChannel::Clock::now()).has_value());
  EXPECT_FALSE(channel.receive_until(ResultChannel::Clock::now() + std::chrono::milliseconds(5))
                   .has_value());
  channel.send(result_with_id(3));
  channel.send(result_with_id(4));
  // A result already there is taken even when the deadline has passed.
  EXPECT_EQ(channel.receive_until(ResultChannel::Clock::time_point{})->id, 3u);
  EXPECT_EQ(channel.receive().id, 4u);
}

TEST(ResultChannel, BlockedReceiverWakesForALateResult) {
  ResultChannel channel;
  std::thread sender([&channel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.send(result_with_id(9));
  });
  const auto r = channel.receive_until(ResultChannel::Clock::now() + std::chrono::seconds(30));
  sender.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, 9u);
}

// A stop wakes a blocked receiver and keeps every later receive from
// waiting; results that arrived are still there to drain.
TEST(ResultChannel, StopWakesTheReceiverAndResultsCanBeDrained) {
  ResultChannel channel;
  std::thread stopper([&channel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.send(result_with_id(1));
    channel.post_stop(15);
    channel.post_stop(2);  // the first stop counts
  });
  std::vector<TestId> received;
  try {
    for (;;) received.push_back(channel.receive().id);
  } catch (const RunStopped& stopped) {
    EXPECT_EQ(stopped.signal, 15);
  }
  stopper.join();
  EXPECT_THROW(channel.receive_until(ResultChannel::Clock::now() + std::chrono::seconds(30)),
               RunStopped);
  channel.send(result_with_id(2));
  std::vector<TestId> drained;
  for (const TestResult& r : channel.drain()) drained.push_back(r.id);
  received.insert(received.end(), drained.begin(), drained.end());
  // Result 1 came either before the stop was seen or with the drain.
  EXPECT_EQ(received, (std::vector<TestId>{1, 2}));
  EXPECT_TRUE(channel.drain().empty());
}

}  // namespace
}  // namespace runner
