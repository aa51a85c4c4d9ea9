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
  NotingWriter(std::string name, std::vector<std::string>& log, std::string fail_on = "")
      : name_(std::move(name)), log_(log), fail_on_(std::move(fail_on)) {}
  void listing_started() override { note("listing_started"); }
  void test_listed(const TestDescriptor& d, std::string_view) override { note("listed " + d.name); }
  void listing_finished(const ListingTally&) override { note("listing_finished"); }
  void run_started(std::size_t, std::optional<std::uint64_t>) override { note("run_started"); }
  void test_started(const TestDescriptor& d) override { note("started " + d.name); }
  void test_still_running(const TestDescriptor& d) override { note("still " + d.name); }
  void test_finished(const TestResult& r, const RunTally&) override {
    note("finished " + r.desc.name);
  }
  bool run_finished(const RunTally& tally) override {
    note("run_finished");
    return tally.failed == 0 && name_ != "gloomy";
  }

 private:
  void note(const std::string& event) {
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
  fan.add(std::make_unique<NotingWriter>("b", log), FanOutWriter::AfterError::kComplete);
  const auto t = integration_test("t");
  fan.listing_started();
  fan.test_listed(t, "test");
  fan.listing_finished({});
  fan.run_started(1, std::nullopt);
  fan.test_started(t);
  fan.test_still_running(t);
  fan.test_finished(make_result(t, TestOutcome::passed()), RunTally{});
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
  EXPECT_FALSE(with_gloomy.run_finished(RunTally{}));
}

// The first error ends the run for the console and the log at that point;
// the report files, added to be completed, still get the rest of the run.
TEST(FanOutWriter, AfterTheFirstErrorOnlyMembersToCompleteGetEvents) {
  std::vector<std::string> log;
  FanOutWriter fan;
  fan.add(std::make_unique<NotingWriter>("file", log), FanOutWriter::AfterError::kComplete);
  fan.add(std::make_unique<NotingWriter>("log", log, "finished t"));
  fan.add(std::make_unique<NotingWriter>("console", log));
  fan.add(std::make_unique<NotingWriter>("file2", log, "run_finished"),
          FanOutWriter::AfterError::kComplete);
  const auto t = integration_test("t");
  const auto u = integration_test("u");
  fan.run_started(2, std::nullopt);
  try {
    fan.test_finished(make_result(t, TestOutcome::passed()), RunTally{});
    ADD_FAILURE() << "the log's error was not passed on";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "log broke");
  }
  // Later events: no error passed on, also when a completing member fails.
  fan.test_finished(make_result(u, TestOutcome::passed()), RunTally{});
  EXPECT_TRUE(fan.run_finished(RunTally{}));
  EXPECT_EQ(log,
            (std::vector<std::string>{"file:run_started", "log:run_started", "console:run_started",
                                      "file2:run_started", "file:finished t", "file2:finished t",
                                      "file:finished u", "file2:finished u", "file:run_finished"}));
}

}  // namespace
}  // namespace runner::report
