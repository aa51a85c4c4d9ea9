// A worker stack asked for that is too small for the suite's tests
// (KIVTEST_MIN_STACK) is raised to the smallest they run on: the whole
// suite runs and ends as it would with the default, and leaves no home, no
// temporary report file and no process behind, whether its tests pass or
// one fails and keeps its record.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;

struct SmallStackCase {
  const char* stack;
  std::string scenario;  // of the stand-in tool; "" for a correct tool
  int status;
  const char* result;  // the summary's start
};

TEST(SmallStack, TheSuiteRunsWhollyAndLeavesNothingBehind) {
  const std::vector<SmallStackCase> cases = {
      {"65536", "", 0, "test result: ok. 22 passed; 0 failed;"},
      {"1", "", 0, "test result: ok. 22 passed; 0 failed;"},
      // A failed test's record (its home copied, transcript, replay) on a
      // small stack too.
      {"0", "setup_no_marker", 101, "test result: FAILED. 21 passed; 1 failed;"},
  };
  for (const SmallStackCase& c : cases) {
    SCOPED_TRACE(std::string("KIVTEST_MIN_STACK=") + c.stack + ", scenario '" + c.scenario + "'");
    const Scratch scratch;
    const fs::path junit = scratch.reports() / "report.xml";
    const fs::path json = scratch.reports() / "events.json";
    const fs::path kept = scratch.reports() / "kept";
    const std::string tag = e2e::unique_tag();
    const std::map<std::string, std::string> vars = {
        {"TMPDIR", scratch.homes().string()},   {"KIVTEST_MIN_STACK", c.stack},
        {"KIVTEST_JUNIT_FILE", junit.string()}, {"KIVTEST_JSON_FILE", json.string()},
        {"KIVTEST_KEEP_HOMES", kept.string()},  {"KIVTEST_TRANSCRIPT", "1"},
        {"KIV_STANDIN_SCENARIO", c.scenario},   {"KIV_STANDIN_TAG", tag}};
    e2e::StandinRun run({"--test-threads", "4"}, e2e::clean_environment(vars));
    const process::ExitInfo exit = run.finish(std::chrono::seconds(180));
    EXPECT_TRUE(exit.exited()) << exit.describe() << "\n" << run.err();
    EXPECT_EQ(exit.code(), c.status) << run.out() << run.err();
    EXPECT_NE(run.out().find(c.result), std::string::npos) << run.out();
    e2e::expect_complete_reports(junit, json, c.status == 0 ? "ok" : "failed");
    e2e::expect_nothing_left(scratch, tag);
    std::vector<std::string> reports = e2e::entries_of(scratch.reports());
    std::sort(reports.begin(), reports.end());
    const std::vector<std::string> expected =
        c.status == 0 ? std::vector<std::string>{"events.json", "report.xml"}
                      : std::vector<std::string>{"events.json", "kept", "report.xml"};
    EXPECT_EQ(reports, expected) << "no temporary report file is left";
    if (c.status != 0) {
      EXPECT_TRUE(fs::is_directory(kept / "native_setup"));
      EXPECT_TRUE(fs::is_regular_file(kept / "native_setup.replay.sh"));
    }
  }
}

}  // namespace
