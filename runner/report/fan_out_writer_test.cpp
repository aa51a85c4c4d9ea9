/*
 * Tests FanOutWriter with NotingWriter members that append "<name>:<event>" to one shared log, so
 * the log shows both which members got an event and in what order. The first test drives every
 * event through two members and checks that they alternate in the order they were added, and that
 * run_finished is false as soon as one member returns false. The second test has members throw
 * IoError on chosen events and checks that only the first error escapes, that the member that
 * threw gets no later events, and that error_of keeps each error by the member's index. The last
 * test covers keep_only_report_files.
 */
#include "runner/report/fan_out_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

using testing::integration_test;
using testing::make_result;

// Notes each event it gets as "<name>:<event>", and fails on a chosen event.
class NotingWriter final : public ReportWriter {
 public:
  // The log is held by reference, so it must outlive the writer; fail_on is the exact event text
  // on which note throws.
  NotingWriter(std::string name, std::vector<std::string>& log, std::string fail_on = "")
      : name_(std::move(name)), log_(log), fail_on_(std::move(fail_on)) {}
  void listing_started() override { note("listing_started"); }
  void test_listed(const TestDescriptor& d, std::string_view) override { note("listed " + d.name); }
  void listing_finished(const ListingTally&) override { note("listing_finished"); }
  void run_started(std::size_t, std::optional<std::uint64_t>) override { note("run_started"); }
  void test_started(const TestDescriptor& d) override { note("started " + d.name); }
  void test_still_running(const TestDescriptor& d) override { note("still " + d.name); }
  void test_retrying(const TestResult& r) override { note("retrying " + r.desc.name); }
  void test_finished(const TestResult& r, const RunTally&) override {
    note("finished " + r.desc.name);
  }
  bool run_finished(const RunTally& tally) override {
    note("run_finished");
    // A member named "gloomy" reports failure even on a clean tally, which gives the tests a
    // member that returns false without throwing.
    return tally.failed == 0 && name_ != "gloomy";
  }

 private:
  void note(const std::string& event) {
    // The throw comes before the push_back, so an event that fails never appears in the log; the
    // expected logs below depend on this, for example the missing "log:finished t".
    if (event == fail_on_) throw IoError(name_ + " broke");
    log_.push_back(name_ + ":" + event);
  }
  std::string name_;
  std::vector<std::string>& log_;
  std::string fail_on_;
};

TEST(FanOutWriter, EveryEventReachesEveryMemberInOrder) {
  std::vector<std::string> log;
  FanOutWriter fan;
  fan.add(std::make_unique<NotingWriter>("a", log));
  fan.add(std::make_unique<NotingWriter>("b", log), FanOutWriter::Role::kReportFile);
  const auto t = integration_test("t");
  fan.listing_started();
  fan.test_listed(t, "test");
  fan.listing_finished({});
  fan.run_started(1, std::nullopt);
  fan.test_started(t);
  fan.test_still_running(t);
  fan.test_finished(make_result(t, TestOutcome::passed()), RunTally{});
  // RunTally{} has no failures, so both members return true.
  EXPECT_TRUE(fan.run_finished(RunTally{}));
  EXPECT_EQ(log, (std::vector<std::string>{"a:listing_started", "b:listing_started", "a:listed t",
                                           "b:listed t", "a:listing_finished", "b:listing_finished",
                                           "a:run_started", "b:run_started", "a:started t",
                                           "b:started t", "a:still t", "b:still t", "a:finished t",
                                           "b:finished t", "a:run_finished", "b:run_finished"}));

  // Success only when every member says so.
  FanOutWriter with_gloomy;
  with_gloomy.add(std::make_unique<NotingWriter>("a", log));
  with_gloomy.add(std::make_unique<NotingWriter>("gloomy", log));
  // Member a returns true and gloomy returns false, so the combined result is false.
  EXPECT_FALSE(with_gloomy.run_finished(RunTally{}));
}

// A member that fails is set aside with its error; every other member,
// before or after it, gets that event and the rest of the run. Only the
// first error of the run is passed on.
TEST(FanOutWriter, AFailingMemberIsSetAsideAndTheOthersGetEveryEvent) {
  std::vector<std::string> log;
  FanOutWriter fan;
  fan.add(std::make_unique<NotingWriter>("file", log), FanOutWriter::Role::kReportFile);
  // This member throws on the first test_finished, which makes it the first error of the run.
  fan.add(std::make_unique<NotingWriter>("log", log, "finished t"));
  fan.add(std::make_unique<NotingWriter>("console", log));
  fan.add(std::make_unique<NotingWriter>("file2", log, "run_finished"),
          FanOutWriter::Role::kReportFile);
  const auto t = integration_test("t");
  const auto u = integration_test("u");
  fan.run_started(2, std::nullopt);
  try {
    // Member file gets the event before the thrower, and console and file2 get it after; the
    // expected log shows all three "finished t" entries.
    fan.test_finished(make_result(t, TestOutcome::passed()), RunTally{});
    ADD_FAILURE() << "the log's error was not passed on";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "log broke");
  }
  // Later events: no error passed on, also when another member fails.
  fan.test_finished(make_result(u, TestOutcome::passed()), RunTally{});
  // The result stays true even though file2 throws here: that error is swallowed, and every member
  // that returned a value returned true.
  EXPECT_TRUE(fan.run_finished(RunTally{}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "file:run_started", "log:run_started", "console:run_started",
                     "file2:run_started", "file:finished t", "console:finished t",
                     "file2:finished t", "file:finished u", "console:finished u",
                     "file2:finished u", "file:run_finished", "console:run_finished"}));
  // Member file never threw, so it has no error.
  EXPECT_EQ(fan.error_of(0), std::nullopt);
  EXPECT_EQ(fan.error_of(1), "log broke");
  // Index 3 still keeps file2's error even though that error was not passed on.
  EXPECT_EQ(fan.error_of(3), "file2 broke");
}

// After a fatal error the console is left as it stands; the report files
// still get the end of the run.
TEST(FanOutWriter, KeepingOnlyReportFilesSetsTheOthersAside) {
  std::vector<std::string> log;
  FanOutWriter fan;
  fan.add(std::make_unique<NotingWriter>("file", log), FanOutWriter::Role::kReportFile);
  fan.add(std::make_unique<NotingWriter>("console", log));
  fan.keep_only_report_files();
  // Only file is still active, so the log holds just its entry and the result is its true.
  EXPECT_TRUE(fan.run_finished(RunTally{}));
  EXPECT_EQ(log, (std::vector<std::string>{"file:run_finished"}));
  // The console was set aside without an error, so error_of has nothing for it.
  EXPECT_EQ(fan.error_of(1), std::nullopt);
}

}  // namespace
}  // namespace runner::report
