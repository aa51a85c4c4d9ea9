#include "runner/run_coordinator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>

#include "runner/base/capture_hooks.hpp"
#include "runner/base/cleanup_registry.hpp"
#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/test_activity.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/report/fan_out_writer.hpp"
#include "runner/report/log_writer.hpp"
#include "runner/test_execution.hpp"
#include "runner/test_support/recording_writer.hpp"
#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;
using testing_util::EventList;
using testing_util::make_entry;
using testing_util::RecordingLog;
using testing_util::RecordingWriter;
using testing_util::WriterRef;

// A console whose writes fail as on a closed pipe, from the first result on.
class FailsOnEachResult final : public report::ReportWriter {
 public:
  void listing_started() override {}
  void test_listed(const TestDescriptor&, std::string_view) override {}
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void test_started(const TestDescriptor&) override {}
  void test_still_running(const TestDescriptor&) override {}
  void test_retrying(const TestResult&) override {}
  void test_finished(const TestResult&, const RunTally&) override {
    throw IoError("Broken pipe (os error 32)");
  }
  bool run_finished(const RunTally&) override { return true; }
};

class RunCoordinator : public ::testing::Test {
 protected:
  void SetUp() override { install_capture_hooks(); }

  // With the log, the writers are put together as the entry does: in a run
  // the log before the console, in a listing after it.
  bool run(const RunOptions& options, const TestTable& table, bool with_log = false) {
    report::FanOutWriter writers;
    if (with_log) writers.add(log_writer());
    writers.add(std::make_unique<WriterRef>(writer_));
    // Each run gets a channel of its own; a test that stops a run takes
    // channel_ before it starts.
    auto channel = std::exchange(channel_, std::make_shared<ResultChannel>());
    return run_tests(options, table, writers, {long_running_after_, channel}).success;
  }
  void list(const RunOptions& options, const TestTable& table, bool with_log = false) {
    report::FanOutWriter writers;
    writers.add(std::make_unique<WriterRef>(writer_));
    if (with_log) writers.add(log_writer());
    list_tests(options, table, writers);
  }
  std::unique_ptr<report::ReportWriter> log_writer() {
    return std::make_unique<report::LogWriter>(std::make_unique<RecordingLog>(events_));
  }

  std::vector<std::string> events_matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : *events_) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> started_names() const {
    std::vector<std::string> names;
    for (const auto& e : events_matching("started ")) names.push_back(e.substr(8));
    return names;
  }

  static RunOptions threads(std::size_t n) {
    RunOptions options;
    options.test_threads = n;
    options.run.thread_count = n;
    return options;
  }

  std::shared_ptr<EventList> events_ = std::make_shared<EventList>();
  RecordingWriter writer_{events_};
  std::chrono::nanoseconds long_running_after_ = std::chrono::seconds(60);
  std::shared_ptr<ResultChannel> channel_ = std::make_shared<ResultChannel>();
};

TEST_F(RunCoordinator, SerialRunFollowsTableOrderOneTestAtATime) {
  long_running_after_ = milliseconds(1);  // never reported in a serial run
  TestTable table = testing_util::suite_table();
  table[3].fn = [] { std::this_thread::sleep_for(milliseconds(30)); };
  EXPECT_TRUE(run(threads(1), table));

  std::vector<std::string> expected = {"run_started 22"};
  for (const auto& name : testing_util::suite_names()) {
    expected.push_back("started " + name);
    expected.push_back("finished " + name + " passed");
  }
  expected.emplace_back("run_finished passed 22 failed 0 ignored 0 filtered 0");
  EXPECT_EQ(*events_, expected);
  // Each test_finished sees the tally before the test is counted.
  for (std::size_t i = 0; i < writer_.counted_before_.size(); ++i) {
    EXPECT_EQ(writer_.counted_before_[i], i);
  }
}

TEST_F(RunCoordinator, ParallelRunReportsALongTestOnceAndAFinishedOneNever) {
  long_running_after_ = milliseconds(200);
  std::atomic<bool> slow_may_end{false};
  TestTable table = {
      make_entry("a_quick"),
      make_entry("b_slow",
                 [&] {
                   while (!slow_may_end) std::this_thread::sleep_for(milliseconds(5));
                 }),
      make_entry("c_quick"),
  };
  // The slow test ends well after its own deadline and after the coordinator
  // has woken at the quick tests' deadlines.
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(900));
    slow_may_end = true;
  });
  EXPECT_TRUE(run(threads(2), table));
  releaser.join();

  EXPECT_EQ(events_matching("still_running"), std::vector<std::string>{"still_running b_slow"});
  const auto pos = [&](const std::string& e) {
    return std::find(events_->begin(), events_->end(), e) - events_->begin();
  };
  EXPECT_LT(pos("started b_slow"), pos("still_running b_slow"));
  EXPECT_LT(pos("still_running b_slow"), pos("finished b_slow passed"));
  EXPECT_EQ(events_->back(), "run_finished passed 3 failed 0 ignored 0 filtered 0");
}

TEST_F(RunCoordinator, SelectionCountsAndEmptyRuns) {
  struct Case {
    std::vector<std::string> filters;
    std::vector<std::string> skip;
    bool exact;
    IgnoredMode ignored;
    std::string header;
    std::string summary;
  };
  const Case cases[] = {
      {{"native_deliver"},
       {},
       false,
       IgnoredMode::kDefault,
       "run_started 4",
       "run_finished passed 4 failed 0 ignored 0 filtered 18"},
      {{"native_deliver"},
       {},
       true,
       IgnoredMode::kDefault,
       "run_started 1",
       "run_finished passed 1 failed 0 ignored 0 filtered 21"},
      {{},
       {"native_"},
       false,
       IgnoredMode::kDefault,
       "run_started 1",
       "run_finished passed 1 failed 0 ignored 0 filtered 21"},
      {{"matches_nothing"},
       {},
       false,
       IgnoredMode::kDefault,
       "run_started 0",
       "run_finished passed 0 failed 0 ignored 0 filtered 22"},
      {{},
       {},
       false,
       IgnoredMode::kOnlyIgnored,
       "run_started 0",
       "run_finished passed 0 failed 0 ignored 0 filtered 22"},
      {{},
       {},
       false,
       IgnoredMode::kIncludeIgnored,
       "run_started 22",
       "run_finished passed 22 failed 0 ignored 0 filtered 0"},
  };
  for (const Case& c : cases) {
    events_->clear();
    RunOptions options = threads(2);
    options.filters = c.filters;
    options.skip = c.skip;
    options.exact = c.exact;
    options.ignored = c.ignored;
    EXPECT_TRUE(run(options, testing_util::suite_table()));
    EXPECT_EQ(events_->front(), c.header);
    EXPECT_EQ(events_->back(), c.summary);
  }
}

TEST_F(RunCoordinator, IgnoredTestsAndBenchModeWithoutTestsRunNothing) {
  std::atomic<int> calls{0};
  TestTable table = {make_entry("one", [&] { ++calls; }), make_entry("two", [&] { ++calls; })};
  table[1].desc.ignore = true;
  EXPECT_TRUE(run(threads(2), table));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(events_->back(), "run_finished passed 1 failed 0 ignored 1 filtered 0");

  events_->clear();
  RunOptions bench = threads(2);
  bench.bench = true;
  bench.run_tests = false;
  EXPECT_TRUE(run(bench, table));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(events_matching("finished "),
            (std::vector<std::string>{"finished one ignored", "finished two ignored"}));
  EXPECT_EQ(events_->back(), "run_finished passed 0 failed 0 ignored 2 filtered 0");
}

TEST_F(RunCoordinator, FailFastStopsAfterTheFirstFailureAndStillFinishesTheRun) {
  std::atomic<bool> third_ran{false};
  TestTable table = {make_entry("a"), make_entry("b", [] { fail("b broke"); }),
                     make_entry("c", [&] { third_ran = true; })};
  RunOptions options = threads(1);
  options.fail_fast = true;
  EXPECT_FALSE(run(options, table));
  EXPECT_FALSE(third_ran);
  EXPECT_EQ(*events_, (EventList{"run_started 3", "started a", "finished a passed", "started b",
                                 "finished b failed",
                                 "run_finished passed 1 failed 1 ignored 0 filtered 0"}));

  events_->clear();
  options.fail_fast = false;
  EXPECT_FALSE(run(options, table));
  EXPECT_TRUE(third_ran);
}

TEST_F(RunCoordinator, TallyListsCarryOutputAndNotes) {
  TestTable table = {make_entry("expects_failure"), make_entry("fails", [] { fail("nope"); }),
                     make_entry("passes", [] { std::cout << "said hi\n"; })};
  table[0].desc.should_panic = ShouldPanic::kYes;
  RunOptions options = threads(1);
  options.show_output = true;
  EXPECT_FALSE(run(options, table));
  const RunTally& tally = writer_.final_tally_;
  EXPECT_EQ(tally.total, 3u);
  EXPECT_TRUE(tally.show_output);
  ASSERT_EQ(tally.failed_list.size(), 2u);
  EXPECT_EQ(tally.failed_list[0].output, "note: test did not fail as expected");
  EXPECT_NE(tally.failed_list[1].output.find("\nnope\n"), std::string::npos);
  ASSERT_EQ(tally.passed_list.size(), 1u);
  EXPECT_EQ(tally.passed_list[0].output, "said hi\n");
}

TEST_F(RunCoordinator, TimeLimitFailuresGoToTheirOwnList) {
  RunOptions options = threads(1);
  TimeOptions enforce;
  enforce.error_on_excess = true;
  enforce.integration = {milliseconds(1), milliseconds(5)};
  options.time_options = enforce;
  TestTable table = {make_entry("slow", [] { std::this_thread::sleep_for(milliseconds(20)); })};
  EXPECT_FALSE(run(options, table));
  EXPECT_EQ(writer_.final_tally_.time_failed_list.size(), 1u);
  ASSERT_EQ(writer_.results_.size(), 1u);
  EXPECT_TRUE(writer_.results_[0].exec_time.has_value());
}

TEST_F(RunCoordinator, ShuffleWithSeedIsDeterministicAndUsesTheKnownOrder) {
  RunOptions options = threads(1);
  options.shuffle_seed = 42;
  EXPECT_TRUE(run(options, testing_util::suite_table()));
  EXPECT_EQ(events_->front(), "run_started 22 seed 42");
  const auto first = started_names();
  ASSERT_EQ(first.size(), 22u);
  EXPECT_EQ(first[1], "native_live_commune_without_self_id_resolution_error");
  EXPECT_EQ(first[21], "native_cleanup_session_empty");
  // Identifiers follow selection order, not the shuffled order.
  for (const TestResult& r : writer_.results_) {
    const auto& names = testing_util::suite_names();
    EXPECT_EQ(names[r.id], r.desc.name);
  }

  events_->clear();
  EXPECT_TRUE(run(options, testing_util::suite_table()));
  EXPECT_EQ(started_names(), first);
}

TEST_F(RunCoordinator, ShuffleWithoutSeedReportsTheDrawnSeed) {
  RunOptions options = threads(1);
  options.shuffle = true;
  EXPECT_TRUE(run(options, testing_util::suite_table()));
  ASSERT_TRUE(writer_.seed_.has_value());
  EXPECT_GT(*writer_.seed_, 1'600'000'000ULL * 1'000'000'000ULL);  // nanoseconds since 1970
  EXPECT_EQ(events_->front(), "run_started 22 seed " + std::to_string(*writer_.seed_));
}

TEST_F(RunCoordinator, LogLineComesBeforeTestFinishedInARunAndAfterTestListedInAListing) {
  TestTable table = {make_entry("a"), make_entry("b", [] { fail("x"); })};
  EXPECT_FALSE(run(threads(1), table, true));
  EXPECT_EQ(*events_, (EventList{"run_started 2", "started a", "log: ok a\n", "finished a passed",
                                 "started b", "log: failed b\n", "finished b failed",
                                 "run_finished passed 1 failed 1 ignored 0 filtered 0"}));

  events_->clear();
  table[1].desc.ignore = true;
  list(RunOptions{}, table, true);
  EXPECT_EQ(*events_, (EventList{"listing_started", "listed a test", "log: test a\n",
                                 "listed b test", "log: test b\n", "listing_finished 2 0 1"}));
}

TEST_F(RunCoordinator, ListingAppliesSelectionAndRunsNothing) {
  std::atomic<bool> ran{false};
  TestTable table = testing_util::suite_table();
  for (auto& entry : table) entry.fn = [&] { ran = true; };
  table.push_back(make_entry("z_bench"));
  table.back().kind = EntryKind::kBenchmark;
  RunOptions options;
  options.filters = {"native_deliver", "z_bench"};
  list(options, table);
  EXPECT_FALSE(ran);
  EXPECT_EQ(events_->size(), 7u);
  EXPECT_EQ((*events_)[1], "listed native_deliver test");
  EXPECT_EQ((*events_)[5], "listed z_bench benchmark");
  EXPECT_EQ(events_->back(), "listing_finished 4 1 0");
}

TEST_F(RunCoordinator, ReportWriterFailureEndsTheRunWithTheIoError) {
  FailsOnEachResult failing;
  EXPECT_THROW(run_tests(threads(2), testing_util::suite_table(), failing, {}), IoError);
}

// Holds test bodies until the test that made it is over, so that workers a
// stopped run left behind end before the next test.
class Gate {
 public:
  ~Gate() { open(); }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// What the test bodies of a stopped run share with the test; held by the
// bodies too, since their workers outlive the run.
struct Held {
  Gate gate;        // opened when the test is over
  Gate registered;  // opened once a body holds its cleanup
  std::atomic<int> cleaned{0};
  std::atomic<int> waiting{0};
};

// What a hanging test keeps for its record: at a stop, it answers with a
// line that says whether the cleanups had run yet.
struct StopListener final : TestEndListener {
  explicit StopListener(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  void test_ended(const std::optional<std::string>&) override {}
  std::string stopped_by_signal(std::string_view signal, Clock::time_point) override {
    return "\nrecord at " + std::string(signal) +
           (held_->cleaned == 0 ? " before the cleanups" : " after a cleanup");
  }

 private:
  std::shared_ptr<Held> held_;
};

// A stop reports the tests still running as failed, in start order, with what
// they captured before their cleanups ran and what their record adds, written
// before the cleanups; tests that never started are in no count; cleanups run.
TEST_F(RunCoordinator, StopReportsRunningTestsAndCountsOnlyStartedOnes) {
  for (const std::size_t thread_count : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(thread_count);
    events_->clear();
    writer_.results_.clear();
    reset_cleanups_for_testing();
    const auto held = std::make_shared<Held>();
    const std::shared_ptr<ResultChannel> channel = channel_;
    const int hanging = thread_count == 1 ? 1 : 2;
    // Like a test whose tool dies under it, each body writes once more while
    // its cleanup runs; that is not what it had captured when the stop came.
    const auto hang = [held, channel, hanging] {
      std::cout << "partial output";
      current_test_activity()->set_end_listener(std::make_shared<StopListener>(held));
      // What it waits for, as a fixture notes a tool run.
      const ActivityNote waiting_on("kiv poll p", TestActivity::Clock::now());
      const auto killed = std::make_shared<Gate>();
      const auto reacted = std::make_shared<Gate>();
      const CleanupRegistration registration = register_cleanup([held, killed, reacted] {
        ++held->cleaned;
        killed->open();
        reacted->wait();
      });
      if (++held->waiting == hanging) channel->post_stop(SIGTERM);
      killed->wait();
      std::cout << "\nthe tool died" << std::flush;
      reacted->open();
      held->gate.wait();
    };
    // Serial: a_quick, then b_hangs. Two threads: a_quick and b_hangs, then
    // c_hangs in a_quick's place; d_never waits for a free thread.
    TestTable table = {make_entry("a_quick"), make_entry("b_hangs", hang),
                       make_entry("c_hangs", hang), make_entry("d_never")};
    if (thread_count == 1) table.erase(table.begin() + 2);
    RunOptions options = threads(thread_count);
    options.time_options = TimeOptions{};
    report::FanOutWriter writers;
    writers.add(std::make_unique<WriterRef>(writer_));
    const RunEnd end = run_tests(options, table, writers, {long_running_after_, channel});
    channel_ = std::make_shared<ResultChannel>();
    ASSERT_EQ(end.stopped_by, SIGTERM);
    EXPECT_TRUE(end.tests_left_running);
    EXPECT_FALSE(end.success);
    EXPECT_EQ(held->cleaned.load(), hanging);

    const std::vector<std::string> hung = thread_count == 1
                                              ? std::vector<std::string>{"b_hangs"}
                                              : std::vector<std::string>{"b_hangs", "c_hangs"};
    for (const std::string& name : hung) {
      const auto it = std::find_if(writer_.results_.begin(), writer_.results_.end(),
                                   [&](const TestResult& r) { return r.desc.name == name; });
      ASSERT_NE(it, writer_.results_.end()) << name;
      EXPECT_EQ(it->outcome.kind, TestOutcome::Kind::kFailedWithMessage);
      EXPECT_TRUE(it->outcome.message.starts_with(
          "stopped by SIGTERM while running; kiv poll p had run for "))
          << it->outcome.message;
      EXPECT_TRUE(it->outcome.message.ends_with(" s")) << it->outcome.message;
      EXPECT_EQ(it->output, "partial output\nrecord at SIGTERM before the cleanups");
      EXPECT_TRUE(it->exec_time.has_value());
    }
    // The stopped ones come last, in start order.
    const auto finished = events_matching("finished ");
    ASSERT_GE(finished.size(), hung.size());
    for (std::size_t i = 0; i < hung.size(); ++i) {
      EXPECT_EQ(finished[finished.size() - hung.size() + i],
                "finished " + hung[i] + " failed_with_message");
    }
    EXPECT_TRUE(events_matching("started d_never").empty());
    const RunTally& tally = writer_.final_tally_;
    EXPECT_EQ(tally.total, tally.passed + tally.failed);
    EXPECT_EQ(tally.total, hung.size() + 1);
    EXPECT_EQ(tally.filtered_out, 0u);
    held->gate.open();
  }
  reset_cleanups_for_testing();
}

// Fail-fast leaves tests running: their cleanups run before the run ends.
TEST_F(RunCoordinator, FailFastRunsTheCleanupsOfTestsLeftRunning) {
  reset_cleanups_for_testing();
  const auto held = std::make_shared<Held>();
  TestTable table = {make_entry("a_holds",
                                [held] {
                                  const CleanupRegistration r =
                                      register_cleanup([held] { ++held->cleaned; });
                                  held->registered.open();
                                  held->gate.wait();
                                }),
                     make_entry("b_fails", [held] {
                       held->registered.wait();
                       fail("no");
                     })};
  RunOptions options = threads(2);
  options.fail_fast = true;
  report::FanOutWriter writers;
  writers.add(std::make_unique<WriterRef>(writer_));
  const RunEnd end = run_tests(options, table, writers, {long_running_after_, channel_});
  EXPECT_FALSE(end.success);
  EXPECT_TRUE(end.tests_left_running);
  EXPECT_FALSE(end.stopped_by);
  EXPECT_EQ(held->cleaned.load(), 1);
  held->gate.open();
  reset_cleanups_for_testing();
}

// When recording a result fails on the worker, the test is reported failed
// and the run goes on.
TEST_F(RunCoordinator, AResultThatCannotBeRecordedIsAFailureAndTheRunFinishes) {
  for (const std::size_t thread_count : {std::size_t{1}, std::size_t{2}}) {
    events_->clear();
    writer_.results_.clear();
    static std::atomic<bool> fail_recording{false};
    set_recording_hook_for_testing([] {
      if (fail_recording.exchange(false)) throw std::bad_alloc();
    });
    TestTable table = {make_entry("a", [] { fail_recording = true; }), make_entry("b")};
    EXPECT_FALSE(run(threads(thread_count), table));
    set_recording_hook_for_testing(nullptr);
    ASSERT_EQ(writer_.results_.size(), 2u);
    const TestResult& a =
        writer_.results_[0].desc.name == "a" ? writer_.results_[0] : writer_.results_[1];
    EXPECT_EQ(a.outcome.kind, TestOutcome::Kind::kFailedWithMessage);
    EXPECT_EQ(a.outcome.message,
              "the runner could not record the result of this test: std::bad_alloc");
    EXPECT_EQ(events_->back(), "run_finished passed 1 failed 1 ignored 0 filtered 0");
  }
}

// A report that fails ends the run: no test starts after it, the others
// still get the end of the run, the tally is cut short (the run does not
// pass), and the error is passed on.
TEST_F(RunCoordinator, AReportErrorStillCompletesTheOtherReports) {
  report::FanOutWriter writers;
  writers.add(std::make_unique<WriterRef>(writer_), report::FanOutWriter::Role::kReportFile);
  writers.add(std::make_unique<FailsOnEachResult>());
  TestTable table = {make_entry("a"), make_entry("b")};
  EXPECT_THROW(run_tests(threads(1), table, writers, {long_running_after_, channel_}), IoError);
  EXPECT_EQ(*events_, (EventList{"run_started 2", "started a", "finished a passed",
                                 "run_finished passed 1 failed 0 ignored 0 filtered 0"}));
  EXPECT_TRUE(writer_.final_tally_.cut_short);
  EXPECT_FALSE(writer_.final_tally_.succeeded());
  EXPECT_EQ(writer_.final_tally_.total, 1u) << "only what was reported counts";
}

// A writer that throws when a chosen test starts: IoError as a closed
// console, or FatalError standing for a fatal error of the runner.
template <typename Error>
class FailsWhenStarting final : public report::ReportWriter {
 public:
  explicit FailsWhenStarting(std::string name) : name_(std::move(name)) {}
  void listing_started() override {}
  void test_listed(const TestDescriptor&, std::string_view) override {}
  void listing_finished(const ListingTally&) override {}
  void run_started(std::size_t, std::optional<std::uint64_t>) override {}
  void test_started(const TestDescriptor& desc) override {
    if (desc.name == name_) throw Error("it broke");
  }
  void test_still_running(const TestDescriptor&) override {}
  void test_retrying(const TestResult&) override {}
  void test_finished(const TestResult&, const RunTally&) override { ++finished_after; }
  bool run_finished(const RunTally&) override {
    ++finished_after;
    return true;
  }
  int finished_after = 0;

 private:
  std::string name_;
};

// An output or fatal error while tests run: the tests still running are
// reported failed as not finished, with why, and counted; the results that
// had arrived count as they are. After a fatal error only the report files
// get the rest of the run.
TEST_F(RunCoordinator, TestsStillRunningAtAnErrorAreReportedNotFinished) {
  struct Case {
    const char* name;
    bool fatal;
    const char* message;
  };
  for (const Case& c : {Case{"io", false, "not finished: io error: it broke"},
                        Case{"fatal", true, "not finished: fatal error: it broke"}}) {
    SCOPED_TRACE(c.name);
    events_->clear();
    writer_.results_.clear();
    reset_cleanups_for_testing();
    // Shared with the worker, which outlives the run.
    const auto release = std::make_shared<Gate>();
    // a_holds runs until the test is over; b_starts is where the console breaks.
    TestTable table = {make_entry("a_holds", [release] { release->wait(); }),
                       make_entry("b_starts")};
    report::FanOutWriter writers;
    writers.add(std::make_unique<WriterRef>(writer_), report::FanOutWriter::Role::kReportFile);
    auto console_owned = c.fatal ? std::unique_ptr<report::ReportWriter>(
                                       std::make_unique<FailsWhenStarting<FatalError>>("b_starts"))
                                 : std::make_unique<FailsWhenStarting<IoError>>("b_starts");
    report::ReportWriter& console = *console_owned;
    writers.add(std::move(console_owned));
    RunSurroundings surroundings{long_running_after_, channel_,
                                 [&writers] { writers.keep_only_report_files(); }};
    if (c.fatal) {
      EXPECT_THROW(run_tests(threads(2), table, writers, surroundings), FatalError);
      EXPECT_EQ(static_cast<FailsWhenStarting<FatalError>&>(console).finished_after, 0)
          << "the console is abandoned";
    } else {
      EXPECT_THROW(run_tests(threads(2), table, writers, surroundings), IoError);
      EXPECT_EQ(static_cast<FailsWhenStarting<IoError>&>(console).finished_after, 0)
          << "the console was set aside at its error";
    }
    release->open();
    channel_ = std::make_shared<ResultChannel>();
    ASSERT_EQ(writer_.results_.size(), 2u) << testing::PrintToString(*events_);
    for (const TestResult& result : writer_.results_) {
      EXPECT_EQ(result.outcome.kind, TestOutcome::Kind::kFailedWithMessage) << result.desc.name;
      EXPECT_EQ(result.outcome.message, c.message);
    }
    EXPECT_EQ(events_->back(), "run_finished passed 0 failed 2 ignored 0 filtered 0");
    EXPECT_EQ(writer_.final_tally_.total, 2u);
    EXPECT_TRUE(writer_.final_tally_.cut_short);
  }
  reset_cleanups_for_testing();
}

// The first failure notice of a test travels with its result.
TEST_F(RunCoordinator, ResultsCarryTheFirstNotice) {
  TestTable table = {make_entry("a", [] {
    try {
      fail("first");
    } catch (const TestFailure&) {
    }
    fail("second");
  })};
  EXPECT_FALSE(run(threads(1), table));
  ASSERT_EQ(writer_.results_.size(), 1u);
  ASSERT_TRUE(writer_.results_[0].first_notice.has_value());
  EXPECT_EQ(writer_.results_[0].first_notice->message, "first");
  EXPECT_EQ(writer_.results_[0].first_notice->file, "runner/run_coordinator_test.cpp");
  EXPECT_GT(writer_.results_[0].first_notice->line, 0u);
}

// With retries, a failed test runs again from scratch (its own output, a
// new call of its body) before it counts: one start, one retry event per
// failed try, one result with its earlier tries.
TEST_F(RunCoordinator, RetriedTestsEndFlakyOrFailedWithEveryTry) {
  for (const std::size_t thread_count : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(thread_count);
    events_->clear();
    writer_.results_.clear();
    auto calls = std::make_shared<std::array<std::atomic<int>, 3>>();
    TestTable table = {make_entry("a_flaky",
                                  [calls] {
                                    std::cout << "a try " << ++(*calls)[0];
                                    if ((*calls)[0] == 1) fail("first try");
                                  }),
                       make_entry("b_stubborn",
                                  [calls] {
                                    std::cout << "b try " << ++(*calls)[1];
                                    fail("always");
                                  }),
                       make_entry("c_ok", [calls] { ++(*calls)[2]; })};
    RunOptions options = threads(thread_count);
    options.run.retries = 2;
    EXPECT_FALSE(run(options, table));

    EXPECT_EQ((*calls)[0], 2);
    EXPECT_EQ((*calls)[1], 3);
    EXPECT_EQ((*calls)[2], 1);
    EXPECT_EQ(started_names(), (std::vector<std::string>{"a_flaky", "b_stubborn", "c_ok"}));
    // Two workers retry their tests side by side, so only each test's own
    // tries keep an order; the sorted list shows every retry once.
    std::vector<std::string> retries = events_matching("retrying ");
    std::ranges::sort(retries);
    EXPECT_EQ(retries, (std::vector<std::string>{"retrying a_flaky try 1 failed",
                                                 "retrying b_stubborn try 1 failed",
                                                 "retrying b_stubborn try 2 failed"}));
    if (thread_count == 1) {
      EXPECT_EQ(*events_,
                (EventList{"run_started 3", "started a_flaky", "retrying a_flaky try 1 failed",
                           "finished a_flaky passed", "started b_stubborn",
                           "retrying b_stubborn try 1 failed", "retrying b_stubborn try 2 failed",
                           "finished b_stubborn failed", "started c_ok", "finished c_ok passed",
                           "run_finished passed 2 failed 1 ignored 0 filtered 0"}));
    }
    for (const TestResult& result : writer_.results_) {
      EXPECT_EQ(result.allowed_tries, 3u) << result.desc.name;
      if (result.desc.name == "a_flaky") {
        EXPECT_TRUE(result.flaky);
        EXPECT_EQ(result.outcome.kind, TestOutcome::Kind::kPassed);
        ASSERT_EQ(result.failed_tries.size(), 1u);
        EXPECT_TRUE(result.failed_tries[0].output.starts_with("a try 1"));
        ASSERT_TRUE(result.failed_tries[0].first_notice);
        EXPECT_EQ(result.failed_tries[0].first_notice->message, "first try");
        EXPECT_EQ(result.output, "a try 2");
      } else if (result.desc.name == "b_stubborn") {
        EXPECT_FALSE(result.flaky);
        EXPECT_EQ(result.outcome.kind, TestOutcome::Kind::kFailed);
        ASSERT_EQ(result.failed_tries.size(), 2u);
        EXPECT_TRUE(result.failed_tries[0].output.starts_with("b try 1"));
        EXPECT_TRUE(result.failed_tries[1].output.starts_with("b try 2"));
        EXPECT_TRUE(result.output.starts_with("b try 3"));
      } else {
        EXPECT_FALSE(result.flaky);
        EXPECT_TRUE(result.failed_tries.empty());
      }
    }
    const RunTally& tally = writer_.final_tally_;
    EXPECT_TRUE(tally.retries_on);
    EXPECT_EQ(tally.flaky, 1u);
    ASSERT_EQ(tally.flaky_list.size(), 1u);
    EXPECT_EQ(tally.flaky_list[0].tries.size(), 1u);
    ASSERT_EQ(tally.failed_list.size(), 1u);
    EXPECT_EQ(tally.failed_list[0].tries.size(), 2u);
  }
}

// Fail-fast acts on a test's final outcome: a flaky test stops the run only
// when flaky tests fail it.
TEST_F(RunCoordinator, FailFastWaitsForTheLastTryAndFlakyFailsOnRequest) {
  for (const bool flaky_fails : {false, true}) {
    SCOPED_TRACE(flaky_fails);
    events_->clear();
    writer_.results_.clear();
    auto calls = std::make_shared<std::atomic<int>>(0);
    TestTable table = {make_entry("a_flaky",
                                  [calls] {
                                    if (++*calls == 1) fail("first try");
                                  }),
                       make_entry("b_ok")};
    RunOptions options = threads(1);
    options.fail_fast = true;
    options.run.retries = 1;
    options.run.flaky_fails = flaky_fails;
    EXPECT_EQ(run(options, table), !flaky_fails);
    ASSERT_FALSE(writer_.results_.empty());
    const TestResult& flaky = writer_.results_[0];
    EXPECT_TRUE(flaky.flaky);
    if (flaky_fails) {
      EXPECT_EQ(flaky.outcome.kind, TestOutcome::Kind::kFailedWithMessage);
      EXPECT_EQ(flaky.outcome.message, "flaky: passed on try 2 of 2");
      EXPECT_EQ(started_names(), (std::vector<std::string>{"a_flaky"}));
      EXPECT_EQ(events_->back(), "run_finished passed 0 failed 1 ignored 0 filtered 0");
    } else {
      EXPECT_EQ(started_names(), (std::vector<std::string>{"a_flaky", "b_ok"}));
      EXPECT_EQ(events_->back(), "run_finished passed 2 failed 0 ignored 0 filtered 0");
    }
  }
}

// Fail-fast that ends the run while a test is in a retry: that test was
// reported retried, so it ends failed with its last failed try and the try
// before it. A test still running that never failed stays unreported.
TEST_F(RunCoordinator, FailFastEndsATestInItsRetryWithItsLastFailedTry) {
  reset_cleanups_for_testing();
  // Shared with the workers, which outlive the run.
  const auto in_third_try = std::make_shared<Gate>();
  const auto release = std::make_shared<Gate>();
  auto tries = std::make_shared<std::atomic<int>>(0);
  TestTable table = {make_entry("a_retrying",
                                [tries, in_third_try, release] {
                                  const int now = ++*tries;
                                  std::cout << "a try " << now;
                                  if (now == 1) fail("first");
                                  if (now == 2) fail("second");
                                  in_third_try->open();
                                  release->wait();
                                }),
                     make_entry("b_fails",
                                [in_third_try] {
                                  in_third_try->wait();
                                  fail("always");
                                }),
                     make_entry("c_holds", [release] { release->wait(); })};
  RunOptions options = threads(3);
  options.fail_fast = true;
  options.run.retries = 2;
  EXPECT_FALSE(run(options, table));
  release->open();
  channel_ = std::make_shared<ResultChannel>();
  reset_cleanups_for_testing();

  ASSERT_EQ(writer_.results_.size(), 2u) << testing::PrintToString(*events_);
  EXPECT_EQ(writer_.results_[0].desc.name, "b_fails");
  const TestResult& cut_off = writer_.results_[1];
  EXPECT_EQ(cut_off.desc.name, "a_retrying");
  EXPECT_EQ(cut_off.outcome.kind, TestOutcome::Kind::kFailed);
  EXPECT_TRUE(cut_off.output.starts_with("a try 2")) << cut_off.output;
  ASSERT_TRUE(cut_off.first_notice);
  EXPECT_EQ(cut_off.first_notice->message, "second");
  ASSERT_EQ(cut_off.failed_tries.size(), 1u);
  EXPECT_TRUE(cut_off.failed_tries[0].output.starts_with("a try 1"));
  EXPECT_EQ(cut_off.allowed_tries, 3u);
  EXPECT_FALSE(cut_off.flaky);
  EXPECT_EQ(events_->back(), "run_finished passed 0 failed 2 ignored 0 filtered 0");
  ASSERT_EQ(writer_.final_tally_.failed_list.size(), 2u);
  EXPECT_EQ(writer_.final_tally_.failed_list[1].tries.size(), 1u);
}

// No retry starts once the run has been told to stop: the failed try
// stands. A test retried in a parallel run gets one running-long notice,
// counted from its first start.
TEST_F(RunCoordinator, NoRetryAfterAStopAndOneRunningLongNoticePerTest) {
  const std::shared_ptr<ResultChannel> channel = channel_;
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestTable table = {make_entry("a_fails_at_the_stop", [channel, calls] {
    ++*calls;
    channel->post_stop(SIGTERM);
    fail("failed as the run stopped");
  })};
  RunOptions options = threads(1);
  options.run.retries = 3;
  report::FanOutWriter writers;
  writers.add(std::make_unique<WriterRef>(writer_));
  const RunEnd end = run_tests(options, table, writers, {long_running_after_, channel});
  channel_ = std::make_shared<ResultChannel>();
  EXPECT_EQ(end.stopped_by, SIGTERM);
  EXPECT_EQ(*calls, 1);
  EXPECT_TRUE(events_matching("retrying ").empty());
  // Reported as it failed, or as stopped when its result came after the stop.
  ASSERT_EQ(writer_.results_.size(), 1u);
  EXPECT_TRUE(writer_.results_[0].outcome.is_failure());
  EXPECT_TRUE(writer_.results_[0].failed_tries.empty());

  events_->clear();
  // The notice is due as the test starts: the coordinator's first look at
  // the deadline finds the test running, whichever try it is on.
  long_running_after_ = std::chrono::nanoseconds(0);
  auto tries = std::make_shared<std::atomic<int>>(0);
  TestTable flaky = {make_entry("a_flaky", [tries] {
    if (++*tries < 3) fail("not yet");
  })};
  options = threads(2);
  options.run.retries = 2;
  EXPECT_TRUE(run(options, flaky));
  EXPECT_EQ(*tries, 3);
  EXPECT_EQ(events_matching("still_running "), (std::vector<std::string>{"still_running a_flaky"}));
}

}  // namespace
}  // namespace runner
