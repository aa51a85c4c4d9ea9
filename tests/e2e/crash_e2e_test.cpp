// A tool that crashes fails its test, even where the test does not judge the
// run's status: native_poll_and_deliver reads only deliver's output, and a
// deliver that dies by SIGSEGV after its work fails it in every format,
// with or without a launcher in front (one that itself ends by the signal,
// as valgrind does).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kCrash = "kiv deliver p2ptest sender crashed: killed by signal 11 (SIGSEGV)";

TEST(Crash, ACrashAfterItsWorkFailsTheTestInEveryFormat) {
  struct Case {
    const char* name;
    bool launcher;
  };
  for (const Case& c : {Case{"plain", false}, Case{"under a launcher", true}}) {
    SCOPED_TRACE(c.name);
    const e2e::Scratch scratch;
    const std::string tag = e2e::unique_tag();
    const fs::path junit = scratch.reports() / "report.xml";
    const fs::path json = scratch.reports() / "events.json";
    std::map<std::string, std::string> vars = {
        {"TMPDIR", scratch.homes().string()},        {"KIV_STANDIN_TAG", tag},
        {"KIV_STANDIN_SCENARIO", "deliver_crashes"}, {"KIVTEST_TRANSCRIPT", "1"},
        {"KIVTEST_JUNIT_FILE", junit.string()},      {"KIVTEST_JSON_FILE", json.string()}};
    if (c.launcher) {
      // Runs the tool, then ends by the signal that ended it.
      const fs::path launcher = scratch.reports() / "launcher";
      std::ofstream(launcher) << "#!/bin/sh\nulimit -c 0\n\"$@\"\nstatus=$?\n"
                                 "if [ $status -gt 128 ]; then kill -$((status - 128)) $$; fi\n"
                                 "exit $status\n";
      fs::permissions(launcher, fs::perms::owner_all);
      vars.emplace("KIVTEST_KIV_LAUNCHER", launcher.string());
    }
    e2e::StandinRun run({"--exact", "native_poll_and_deliver"}, e2e::clean_environment(vars));
    const process::ExitInfo exit = run.finish(seconds(90));
    const std::string& out = run.out();
    EXPECT_EQ(exit.code(), 101) << exit.describe() << out << run.err();
    // Pretty: the failure with the crash's message, the run's standard
    // error before it, and the transcript's line.
    EXPECT_NE(out.find(std::string(kCrash) + "; its standard error:\nSENT:p2ptest\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n" + std::string(kCrash) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    ended: ended by signal 11 (SIGSEGV): crashed\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("test result: FAILED. 0 passed; 1 failed"), std::string::npos) << out;
    // JSON and JUnit carry the same failure.
    e2e::expect_jq(json,
                   R"(select(.name == "native_poll_and_deliver" and .event != "started") | )"
                   R"([.event, (.stdout | contains(")" +
                       std::string(kCrash) + R"(\n"))])",
                   "[\"failed\",true]\n");
    e2e::expect_complete_reports(junit, json, "failed");
    EXPECT_NE(e2e::read_file(junit).find(kCrash), std::string::npos);
    e2e::expect_nothing_left(scratch, tag);
  }
}

}  // namespace
