#include "runner/worker_thread.hpp"

#include <alloca.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <optional>
#include <stdexcept>

#include "runner/base/output_capture.hpp"
#include "runner/base/thread_name.hpp"

namespace runner {
namespace {

TEST(WorkerThread, RunsNamedWithTheRequestedStack) {
  std::string name;
  std::size_t stack = 0;
  char os_name[32] = {};
  const std::string long_name = "a_test_name_much_longer_than_fifteen_bytes";
  SpawnResult spawned = spawn_worker_thread(long_name, std::size_t{4} * 1024 * 1024, [&] {
    name = current_thread_name();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
  });
  ASSERT_TRUE(spawned.thread.has_value());
  EXPECT_FALSE(spawned.thread->join());
  EXPECT_EQ(name, long_name);  // the runner keeps the whole name
  EXPECT_EQ(std::string(os_name), long_name.substr(0, 15));
  EXPECT_GE(stack, 4u * 1024 * 1024);
}

// A stack asked for below the floor (KIVTEST_MIN_STACK=0, 1, 65536) is
// raised to it; the floor itself still leaves room to use.
TEST(WorkerThread, AStackBelowTheFloorIsRaisedToIt) {
  for (const std::size_t requested : {std::size_t{0}, std::size_t{1}, std::size_t{65536}}) {
    std::size_t stack = 0;
    std::size_t used = 0;
    SpawnResult spawned = spawn_worker_thread("small", requested, [&] {
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      // A quarter of the floor in one frame, touched from end to end (not
      // under ThreadSanitizer, whose runtime takes stack of its own here).
#if !defined(__SANITIZE_THREAD__)
      volatile char* frame = static_cast<char*>(alloca(kMinWorkerStackSize / 4));
      for (std::size_t i = 0; i < kMinWorkerStackSize / 4; i += 512) frame[i] = 1;
#endif
      used = kMinWorkerStackSize / 4;
    });
    ASSERT_TRUE(spawned.thread.has_value()) << requested;
    EXPECT_FALSE(spawned.thread->join()) << requested;
    EXPECT_GE(stack, kMinWorkerStackSize) << requested;
    EXPECT_EQ(used, kMinWorkerStackSize / 4) << requested;
  }
}

TEST(WorkerThread, JoinTellsWhetherTheBodyRaised) {
  auto target = std::make_shared<CaptureBuffer>();
  SpawnResult spawned = spawn_worker_thread("raiser", kDefaultStackSize, [target] {
    set_capture_target(target);  // keep the notice out of the test log
    throw std::runtime_error("escaped");
  });
  ASSERT_TRUE(spawned.thread.has_value());
  EXPECT_TRUE(spawned.thread->join());
  EXPECT_NE(target->copy().find("thread 'raiser' ("), std::string::npos);
  EXPECT_NE(target->copy().find("\nescaped\n"), std::string::npos);
  EXPECT_FALSE(spawned.thread->join());  // a second join has nothing to wait for
}

// `then` is the thread's last act, told what join() will then return, also
// when the body raised.
TEST(WorkerThread, ThenIsToldHowTheBodyEnded) {
  for (const bool raises : {false, true}) {
    auto target = std::make_shared<CaptureBuffer>();
    std::optional<bool> told;
    SpawnResult spawned = spawn_worker_thread(
        "then", kDefaultStackSize,
        [target, raises] {
          set_capture_target(target);  // keep the notice out of the test log
          if (raises) throw std::runtime_error("escaped");
        },
        [&told](bool raised) { told = raised; });
    ASSERT_TRUE(spawned.thread.has_value());
    EXPECT_EQ(spawned.thread->join(), raises);
    EXPECT_EQ(told, std::optional<bool>(raises)) << "raises: " << raises;
  }
}

// try_join() never waits: it leaves a running thread alone, and a thread
// that join() has taken counts as joined.
TEST(WorkerThread, TryJoinLeavesARunningThreadAlone) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SpawnResult spawned =
      spawn_worker_thread("held", kDefaultStackSize, [released] { released.wait(); });
  ASSERT_TRUE(spawned.thread.has_value());
  EXPECT_FALSE(spawned.thread->try_join());
  release.set_value();
  EXPECT_FALSE(spawned.thread->join());
  EXPECT_TRUE(spawned.thread->try_join());
}

TEST(WorkerThread, AnUnjoinedThreadIsLeftToFinishOnItsOwn) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    SpawnResult spawned =
        spawn_worker_thread("left", kDefaultStackSize, [done] { done->set_value(); });
    ASSERT_TRUE(spawned.thread.has_value());
  }  // destroyed while possibly still running: detached, not terminated
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace runner
