#include "runner/run_coordinator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "runner/base/fatal_error.hpp"
#include "runner/base/output_capture.hpp"
#include "runner/base/test_failure.hpp"
#include "runner/test_support/recording_writer.hpp"
#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;
using testing_util::EventList;
using testing_util::make_entry;
using testing_util::RecordingLog;
using testing_util::RecordingWriter;

class RunCoordinator : public ::testing::Test {
 protected:
  void SetUp() override { install_capture_hooks(); }

  bool run(const RunOptions& options, const TestTable& table, bool with_log = false) {
    RecordingLog log(events_);
    return run_tests(options, table, writer_, with_log ? &log : nullptr, {long_running_after_});
  }
  void list(const RunOptions& options, const TestTable& table, bool with_log = false) {
    RecordingLog log(events_);
    list_tests(options, table, writer_, with_log ? &log : nullptr);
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
  class FailingWriter final : public report::ReportWriter {
   public:
    void listing_started() override {}
    void test_listed(const TestDescriptor&, std::string_view) override {}
    void listing_finished(const ListingTally&) override {}
    void run_started(std::size_t, std::optional<std::uint64_t>) override {}
    void test_started(const TestDescriptor&) override {}
    void test_still_running(const TestDescriptor&) override {}
    void test_finished(const TestResult&, const RunTally&) override {
      throw IoError("Broken pipe (os error 32)");
    }
    bool run_finished(const RunTally&) override { return true; }
  } failing;
  EXPECT_THROW(run_tests(threads(2), testing_util::suite_table(), failing, nullptr, {}), IoError);
}

}  // namespace
}  // namespace runner
