/*
 * Exercises how the runner executes a single test. It checks how classify() turns a test's panic
 * expectation, the way its body ended and its duration into an outcome kind. It checks
 * start_test() and join_test(), which run an entry on a named worker thread, or on the caller when
 * spawning is refused for lack of threads. It also checks take_test_result() and join_ended(),
 * which join finished workers later, and run_test() with an end listener. Results travel through a
 * shared ResultChannel: the worker, or the inline path, sends, and the test receives. The
 * StartTest fixture installs capture hooks first, so whatever a body writes ends up in
 * TestResult::output.
 */
#include "runner/test_execution.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "runner/base/capture_hooks.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/base/thread_name.hpp"

namespace runner {
namespace {

using Kind = TestOutcome::Kind;
using std::chrono::milliseconds;

// Every Classify case uses an integration test named "t", so only the panic expectation and the
// expected message vary between calls.
TestDescriptor expecting(ShouldPanic should_panic, std::string expected = {}) {
  TestDescriptor desc;
  desc.name = "t";
  desc.test_type = TestType::kIntegration;
  desc.should_panic = should_panic;
  desc.expected_message = std::move(expected);
  return desc;
}

// In this table the expected message is always "boom", so raised_boom ("it went boom") satisfies
// kYesWithMessage by containing it, while raised_other and a raise with no text do not.
TEST(Classify, FailureExpectationAgainstHowTheTestEnded) {
  struct Case {
    ShouldPanic should_panic;
    RaisedFailure ended;
    Kind kind;
  };
  // A default RaisedFailure is a normal return: raised is false and there is no message.
  const RaisedFailure returned{};
  const RaisedFailure raised_boom{true, "it went boom"};
  const RaisedFailure raised_other{true, "something else"};
  // A raise without text still satisfies plain kYes, but under kYesWithMessage there is nothing to
  // compare, so it fails with a message.
  const RaisedFailure raised_no_text{true, std::nullopt};
  const Case cases[] = {
      {ShouldPanic::kNo, returned, Kind::kPassed},
      {ShouldPanic::kNo, raised_boom, Kind::kFailed},
      {ShouldPanic::kNo, raised_no_text, Kind::kFailed},
      {ShouldPanic::kYes, raised_boom, Kind::kPassed},
      {ShouldPanic::kYes, raised_no_text, Kind::kPassed},
      {ShouldPanic::kYes, returned, Kind::kFailedWithMessage},
      {ShouldPanic::kYesWithMessage, raised_boom, Kind::kPassed},
      {ShouldPanic::kYesWithMessage, raised_other, Kind::kFailedWithMessage},
      {ShouldPanic::kYesWithMessage, raised_no_text, Kind::kFailedWithMessage},
      {ShouldPanic::kYesWithMessage, returned, Kind::kFailedWithMessage},
  };
  for (const Case& c : cases) {
    const TestOutcome outcome =
        classify(expecting(c.should_panic, "boom"), c.ended, std::nullopt, std::nullopt);
    EXPECT_EQ(outcome.kind, c.kind)
        << "expectation " << static_cast<int>(c.should_panic) << ", raised " << c.ended.raised
        << ", message " << c.ended.message.value_or("<none>");
    // Every kFailedWithMessage verdict must carry an explanation.
    if (c.kind == Kind::kFailedWithMessage) {
      EXPECT_FALSE(outcome.message.empty());
    }
  }
  // On a mismatch the explanation names both the text actually raised and the text expected.
  const TestOutcome mismatch =
      classify(expecting(ShouldPanic::kYesWithMessage, "boom"), raised_other, {}, {});
  EXPECT_NE(mismatch.message.find("something else"), std::string::npos);
  EXPECT_NE(mismatch.message.find("boom"), std::string::npos);
}

// With enforcement, the default integration limit is reached at exactly 1000 ms, so 999 ms passes.
// A body that raises unexpectedly stays kFailed, and a kYes test that returns fails on its
// expectation before time is considered. A kYes test that raised counts as passed, so the limit
// then applies. Without error_on_excess, or without time options, time never fails a test.
TEST(Classify, TimeLimitFailsOnlyPassedCriticalTestsWithEnforcement) {
  TimeOptions enforce;
  enforce.error_on_excess = true;
  TimeOptions report_only;
  struct Case {
    std::optional<TimeOptions> options;
    ShouldPanic should_panic;
    RaisedFailure ended;
    milliseconds took;
    Kind kind;
  };
  const Case cases[] = {
      {enforce, ShouldPanic::kNo, {}, milliseconds(1000), Kind::kTimeLimitFailed},
      {enforce, ShouldPanic::kNo, {}, milliseconds(999), Kind::kPassed},
      {enforce, ShouldPanic::kNo, {true, "x"}, milliseconds(5000), Kind::kFailed},
      {enforce, ShouldPanic::kYes, {}, milliseconds(5000), Kind::kFailedWithMessage},
      {enforce, ShouldPanic::kYes, {true, "x"}, milliseconds(5000), Kind::kTimeLimitFailed},
      {report_only, ShouldPanic::kNo, {}, milliseconds(5000), Kind::kPassed},
      {std::nullopt, ShouldPanic::kNo, {}, milliseconds(5000), Kind::kPassed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify(expecting(c.should_panic), c.ended, c.took, c.options).kind, c.kind)
        << c.took.count() << " ms";
  }
}

// Each case installs the capture hooks first, so std::cout inside a test body is captured rather
// than printed.
class StartTest : public ::testing::Test {
 protected:
  void SetUp() override { install_capture_hooks(); }
  // Records whether a thread was spawned, then blocks on the channel until the worker or the
  // inline path has sent its result, and hands both to join_test().
  TestResult run_through_start(const TestEntry& entry, const ExecutionSettings& settings) {
    auto channel = std::make_shared<ResultChannel>();
    // The id 7 is checked again as TestResult::id.
    std::optional<WorkerThread> worker = start_test(entry, 7, settings, channel);
    started_thread_ = worker.has_value();
    return join_test(worker, channel->receive());
  }
  bool started_thread_ = false;
};

TestEntry entry_of(std::string name, std::function<void()> fn) {
  TestEntry entry;
  entry.desc.name = std::move(name);
  entry.desc.test_type = TestType::kIntegration;
  entry.fn = std::move(fn);
  return entry;
}

TEST_F(StartTest, PassingAndFailingTestsOnANamedWorker) {
  std::string seen_name;
  TestResult passed = run_through_start(entry_of("native_setup",
                                                 [&] {
                                                   // The worker thread carries the test's name.
                                                   seen_name = current_thread_name();
                                                   std::cout << "hello from the test\n";
                                                 }),
                                        {});
  EXPECT_TRUE(started_thread_);
  EXPECT_EQ(seen_name, "native_setup");
  EXPECT_EQ(passed.id, 7u);
  EXPECT_EQ(passed.outcome.kind, Kind::kPassed);
  EXPECT_EQ(passed.output, "hello from the test\n");
  // Without time options the result has no execution time.
  EXPECT_FALSE(passed.exec_time.has_value());

  TestResult failed =
      run_through_start(entry_of("native_setup", [] { fail("exit code was 1"); }), {});
  EXPECT_EQ(failed.outcome.kind, Kind::kFailed);
  // Failure output starts with a newline and a "thread 'name' (" header, then the panic location
  // in this file, then the message on its own line.
  EXPECT_EQ(failed.output.rfind("\nthread 'native_setup' (", 0), 0u) << failed.output;
  EXPECT_NE(failed.output.find(" panicked at runner/test_execution_test.cpp:"), std::string::npos)
      << failed.output;
  EXPECT_NE(failed.output.find(":\nexit code was 1\n"), std::string::npos);

  // A plain std::exception also counts as kFailed, and its what() text is reported in the same
  // layout.
  TestResult thrown =
      run_through_start(entry_of("thrower", [] { throw std::runtime_error("plain error"); }), {});
  EXPECT_EQ(thrown.outcome.kind, Kind::kFailed);
  EXPECT_NE(thrown.output.find("\nthread 'thrower' ("), std::string::npos);
  EXPECT_NE(thrown.output.find(":\nplain error\n"), std::string::npos);
}

TEST_F(StartTest, IgnoredAndForceIgnoredTestsSendAtOnceWithoutAThread) {
  bool ran = false;
  TestEntry entry = entry_of("skipped", [&] { ran = true; });
  ExecutionSettings timed;
  // Time options are set, yet a forced ignore still yields no execution time and no output.
  timed.time_options = TimeOptions{};
  timed.force_ignore = true;
  TestResult forced = run_through_start(entry, timed);
  EXPECT_FALSE(started_thread_);
  EXPECT_EQ(forced.outcome.kind, Kind::kIgnored);
  EXPECT_FALSE(forced.exec_time.has_value());
  EXPECT_TRUE(forced.output.empty());

  // desc.ignore alone skips the test just as well, and the body never runs.
  entry.desc.ignore = true;
  TestResult ignored = run_through_start(entry, {});
  EXPECT_FALSE(started_thread_);
  EXPECT_EQ(ignored.outcome.kind, Kind::kIgnored);
  EXPECT_FALSE(ran);
}

TEST_F(StartTest, TimeOptionsGiveAnExecutionTime) {
  ExecutionSettings settings;
  settings.time_options = TimeOptions{};
  TestResult result = run_through_start(
      entry_of("slow", [] { std::this_thread::sleep_for(milliseconds(20)); }), settings);
  ASSERT_TRUE(result.exec_time.has_value());
  EXPECT_GE(*result.exec_time, milliseconds(20));
}

// What a test keeps for its record learns the verdict on the test's
// thread, time limit included, and what it writes then is the test's output.
TEST_F(StartTest, TheEndListenerLearnsTheVerdictWhileOutputIsCaptured) {
  // Prints the verdict through std::cout, so it becomes part of the captured output only if
  // capture is still active when the test ends.
  struct Listener final : TestEndListener {
    void test_ended(const std::optional<std::string>& failure) override {
      std::cout << "verdict: " << failure.value_or("passed") << "\n";
    }
    // Not reached in these cases.
    std::string stopped_by_signal(std::string_view, Clock::time_point) override { return ""; }
  };
  // Registers the listener on the current test activity before the body runs, so it is in place
  // whatever the body then does.
  const auto listening = [](std::function<void()> body) {
    return [body = std::move(body)] {
      current_test_activity()->set_end_listener(std::make_shared<Listener>());
      body();
    };
  };
  ExecutionSettings timed;
  timed.time_options = TimeOptions{};
  timed.time_options->error_on_excess = true;
  // The limits are 1 ms and 2 ms, so the 5 ms sleep below exceeds both and, with enforcement, ends
  // with the time-limit verdict.
  timed.time_options->integration = {milliseconds(1), milliseconds(2)};
  const struct {
    std::function<void()> body;
    ExecutionSettings settings;
    std::string verdict;  // how the output ends
  } cases[] = {
      {[] {}, {}, "verdict: passed\n"},
      {[] { fail("exit code was 1"); }, {}, "verdict: failed\n"},
      {[] { std::this_thread::sleep_for(milliseconds(5)); }, timed,
       " s, over the time limit (--ensure-time)\n"},
  };
  for (const auto& c : cases) {
    auto activity = std::make_shared<TestActivity>();
    // run_test is called directly with a fresh activity; only the descriptor is taken from
    // entry_of, and the body comes from the wrapped case.
    TestResult result =
        run_test(7, entry_of("t", {}).desc, listening(c.body), c.settings, nullptr, activity);
    // The verdict is the tail of the output, which shows the listener ran last, on the test's
    // thread, while capture was on.
    EXPECT_TRUE(result.output.ends_with(c.verdict)) << result.output;
  }
}

TEST_F(StartTest, WithoutCaptureOutputIsNotKept) {
  ExecutionSettings settings;
  settings.capture = false;
  TestResult result = run_through_start(entry_of("loud", [] {}), settings);
  // With capture off, the result carries no output.
  EXPECT_TRUE(result.output.empty());
}

// The parameters match ThreadSpawner, which hands the body over by value.
// NOLINTBEGIN(performance-unnecessary-value-param)
SpawnResult refuse_again(const std::string&, std::size_t, std::function<void()>,
                         std::function<void(bool)>) {
  // EAGAIN is the refusal that makes start_test fall back to running the test on the calling
  // thread.
  return {std::nullopt, EAGAIN};
}
SpawnResult refuse_invalid(const std::string&, std::size_t, std::function<void()>,
                           std::function<void(bool)>) {
  // EINVAL is a refusal that start_test treats as fatal.
  return {std::nullopt, EINVAL};
}
// NOLINTEND(performance-unnecessary-value-param)

TEST(StartTestRefused, LackOfThreadsRunsOnTheCallingThread) {
  auto channel = std::make_shared<ResultChannel>();
  std::string seen_name;
  auto worker = start_test(entry_of("inline", [&] { seen_name = current_thread_name(); }), 0, {},
                           channel, &refuse_again);
  EXPECT_FALSE(worker.has_value());
  // Seeing the caller's own thread name shows the body ran inline.
  EXPECT_EQ(seen_name, current_thread_name());
  // The result was already sent before start_test returned, so a deadline of now is enough.
  auto result = channel->receive_until(ResultChannel::Clock::now());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome.kind, Kind::kPassed);
  EXPECT_EQ(capture_target(), nullptr);  // the calling thread's own target is back
}

TEST(StartTestRefused, OtherRefusalIsFatal) {
  auto channel = std::make_shared<ResultChannel>();
  try {
    // Reaching the next line means start_test returned instead of throwing.
    start_test(entry_of("never", [] {}), 0, {}, channel, &refuse_invalid);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    // The message starts with the fixed prefix followed by the strerror text for EINVAL.
    EXPECT_EQ(
        std::string(e.what()).rfind("failed to spawn thread to run test: Invalid argument", 0), 0u)
        << e.what();
  }
}

// A worker whose result is in hand is not waited for: it is taken aside
// with its result as sent, and join_ended() joins it later.
TEST(TakeTestResult, TheWorkerIsJoinedLater) {
  // Three workers share one channel, and their results can arrive in any order, so each result is
  // matched to its worker by its id.
  auto channel = std::make_shared<ResultChannel>();
  std::vector<std::optional<WorkerThread>> workers;
  for (TestId id = 0; id < 3; ++id) {
    workers.push_back(start_test(entry_of("t" + std::to_string(id), [] {}), id, {}, channel));
    ASSERT_TRUE(workers.back().has_value());
  }
  std::vector<WorkerThread> ending;
  for (int i = 0; i < 3; ++i) {
    TestResult received = channel->receive();
    const TestId id = received.id;
    // take_test_result empties the worker's slot and moves its thread into `ending` instead of
    // joining it.
    const TestResult taken = take_test_result(workers[id], std::move(received), ending);
    EXPECT_EQ(taken.id, id);
    EXPECT_EQ(taken.outcome.kind, Kind::kPassed);
    EXPECT_FALSE(workers[id].has_value());
  }
  EXPECT_EQ(ending.size(), 3u);
  join_ended(ending, false);  // those that ended; never waits
  // Some threads may not have ended yet, so only an upper bound holds.
  EXPECT_LE(ending.size(), 3u);
  // With true, join_ended waits for every remaining thread, leaving `ending` empty.
  join_ended(ending, true);
  EXPECT_TRUE(ending.empty());
}

// A worker of start_test() sends its result as its thread's last act, so
// nothing can raise after it; the join rule is checked with a body that
// sends and then raises.
TEST(JoinTest, RaisingAfterReportingSuccessTurnsPassIntoFailure) {
  for (const Kind sent : {Kind::kPassed, Kind::kFailed}) {
    auto channel = std::make_shared<ResultChannel>();
    auto target = std::make_shared<CaptureBuffer>();
    // The worker is spawned directly, so the body can raise after sending, which start_test's own
    // worker never does.
    SpawnResult spawned = spawn_worker_thread("late", kDefaultStackSize, [channel, target, sent] {
      // Points capture at a buffer so the notice for the late throw is captured rather than
      // printed.
      set_capture_target(target);
      TestResult r;
      r.outcome.kind = sent;
      channel->send(std::move(r));
      throw std::runtime_error("raised after the send");
    });
    // join_test learns from the join that the thread raised: a sent pass becomes
    // kFailedWithMessage, while a sent failure stays kFailed.
    TestResult joined = join_test(spawned.thread, channel->receive());
    EXPECT_FALSE(spawned.thread.has_value());
    if (sent == Kind::kPassed) {
      EXPECT_EQ(joined.outcome.kind, Kind::kFailedWithMessage);
      EXPECT_EQ(joined.outcome.message, "panicked after reporting success");
    } else {
      EXPECT_EQ(joined.outcome.kind, Kind::kFailed);
    }
  }
}

}  // namespace
}  // namespace runner
