// A tool may leave a daemon that writes into its home a moment after the
// test removed that home, and so makes it again. However the run ends
// (passing, failing, stopped by a signal, or ended at once by a second
// one), the TMPDIR it was given holds nothing that it made once it is over,
// and the kept homes of failed tests stay where they were kept. The runs
// here set KIVTEST_LEAKS=ignore: a test's end would otherwise stop each
// daemon as a leak before it could write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::expect_nothing_left;
using e2e::Scratch;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(LateHomeWriter, APassingRunLeavesTheTmpdirAsItWas) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path written = scratch.reports() / "written";
  e2e::StandinRun run({}, e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                                  {"KIV_STANDIN_TAG", tag},
                                                  {"KIV_STANDIN_HOME_WRITER", written.string()},
                                                  {"KIVTEST_LEAKS", "ignore"}}));
  const process::ExitInfo exit = run.finish(seconds(120));

  EXPECT_EQ(exit.code(), 0) << exit.describe() << "\n" << run.out() << run.err();
  // The deferred-send test holds the run for two seconds, while the homes
  // of the tests that ended before it are made again.
  EXPECT_NE(e2e::read_file(written), "") << "no daemon wrote: the run shows nothing";
  expect_nothing_left(scratch, tag);
}

// The first test fails at its tool deadline; its home is kept, removed, and
// made again by its daemon; then the run is stopped while the second test's
// tool hangs.
class LateHomeWriterStopped : public testing::TestWithParam<int> {};

TEST_P(LateHomeWriterStopped, LeavesTheTmpdirAsItWasAndKeepsTheKeptHomes) {
  const int signals = GetParam();
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path written = scratch.reports() / "written";
  const fs::path kept = scratch.reports() / "kept";
  e2e::StandinRun run({"--exact", "native_list_empty", "native_setup", "--test-threads", "1"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "hang"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIV_STANDIN_HOME_WRITER", written.string()},
                                              {"KIVTEST_LEAKS", "ignore"},
                                              {"KIVTEST_TOOL_TIMEOUT", "2"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  ASSERT_TRUE(run.pump_until(
      [&] { return run.out().find("test native_setup ... ") != std::string::npos; }, seconds(60)))
      << run.out() << run.err();
  ASSERT_TRUE(e2e::await_file_text(written, "\n")) << "no daemon wrote within 60 s";
  const std::string remade = e2e::read_file(written).substr(0, e2e::read_file(written).find('\n'));
  ASSERT_TRUE(fs::exists(remade)) << remade;
  run.signal(SIGTERM);
  if (signals == 2) {
    std::this_thread::sleep_for(milliseconds(1));
    run.signal(SIGTERM);
  }
  const process::ExitInfo exit = run.finish(seconds(60));

  EXPECT_TRUE(WIFSIGNALED(exit.wait_status) && WTERMSIG(exit.wait_status) == SIGTERM)
      << exit.describe() << "\n"
      << run.out() << run.err();
  expect_nothing_left(scratch, tag);
  EXPECT_TRUE(fs::exists(kept / "native_list_empty" / ".claude" / "settings.json"))
      << testing::PrintToString(e2e::entries_of(kept));
}

std::string signals_case_name(const testing::TestParamInfo<int>& param_info) {
  return param_info.param == 1 ? "OneSignal" : "TwoSignals";
}

INSTANTIATE_TEST_SUITE_P(BySigterm, LateHomeWriterStopped, testing::Values(1, 2),
                         signals_case_name);

}  // namespace
