// Processes a test's tool runs leave running after the test: once its
// clean-up has run and a grace of 100 ms has passed, each is a leak of that
// test, stopped and reported in every format (KIVTEST_LEAKS=report, the
// default), failing the test (fail) or not looked for (ignore).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

struct LeakRunEnd {
  int code = -1;
  std::string out;
  std::string err;
};

LeakRunEnd run_leaking_suite(const e2e::Scratch& scratch, const std::string& tag,
                             const std::vector<std::string>& args,
                             std::map<std::string, std::string> vars) {
  vars.emplace("TMPDIR", scratch.homes().string());
  vars.emplace("KIV_STANDIN_TAG", tag);
  e2e::StandinRun run(args, e2e::clean_environment(vars));
  const process::ExitInfo exit = run.finish(seconds(90));
  return {exit.code(), run.out(), run.err()};
}

// The leaked line of the setup's process, whatever its pid.
const std::regex kLeakedSetupLine(
    R"(\n    leaked: pid [0-9]+ [^\n]*kiv_standin setup testid \(started by kiv setup testid\)\n)");

// A helper left in the run's process group, a daemon in a session of its
// own and a child in a process group of its own are each a leak of
// native_setup; native_list_empty, beside it, has
// none. Every format names it; nothing is left running after the run.
TEST(Leaks, ALeftProcessIsReportedOnItsTestInEveryFormat) {
  for (const char* scenario :
       {"setup_leaves_helper_in_group", "setup_leaves_daemon", "setup_leaves_group_child"}) {
    SCOPED_TRACE(scenario);
    const e2e::Scratch scratch;
    const std::string tag = e2e::unique_tag();
    const fs::path junit = scratch.reports() / "report.xml";
    const fs::path json = scratch.reports() / "events.json";
    const LeakRunEnd pretty = run_leaking_suite(
        scratch, tag, {"--exact", "native_setup", "native_list_empty", "--test-threads", "1"},
        {{"KIV_STANDIN_SCENARIO", scenario},
         {"KIVTEST_JUNIT_FILE", junit.string()},
         {"KIVTEST_JSON_FILE", json.string()},
         {"GITHUB_ACTIONS", "true"}});
    EXPECT_EQ(pretty.code, 0) << pretty.out << pretty.err;
    EXPECT_NE(pretty.out.find("\ntest native_setup ... ok\n    leaked: pid "), std::string::npos)
        << pretty.out;
    EXPECT_TRUE(std::regex_search(pretty.out, kLeakedSetupLine)) << pretty.out;
    EXPECT_NE(pretty.out.find("\ntest native_list_empty ... ok\ntest native_setup"),
              std::string::npos)
        << pretty.out;
    EXPECT_NE(pretty.out.find(" filtered out; 1 tests leaked processes; finished in "),
              std::string::npos)
        << pretty.out;
    EXPECT_NE(pretty.out.find("\n::warning title=native_setup (leaked)::left a process running "
                              "after the test: pid "),
              std::string::npos)
        << pretty.out;

    e2e::expect_jq(json,
                   R"(select(.type == "test" and .event != "started") | )"
                   R"([.name, .event, (.leaked // [] | map(.started_by))])",
                   "[\"native_list_empty\",\"ok\",[]]\n"
                   "[\"native_setup\",\"ok\",[\"kiv setup testid\"]]\n");
    e2e::expect_jq(json,
                   R"(select(.name == "native_setup" and .event == "ok") | .leaked[] | )"
                   R"([(.pid | type), (.command | test("kiv_standin setup testid$"))])",
                   "[\"number\",true]\n");
    e2e::expect_complete_reports(junit, json, "ok");
    const std::string document = e2e::read_file(junit);
    EXPECT_TRUE(std::regex_search(
        document, std::regex(R"re(<properties><property name="leaked" value="native_setup: pid )re"
                             R"re([0-9]+ [^"]*kiv_standin setup testid \(started by kiv setup )re"
                             R"re(testid\)"/></properties>)re")))
        << document;
    EXPECT_NE(document.find("<system-err><![CDATA[    leaked: pid "), std::string::npos)
        << document;

    const LeakRunEnd terse = run_leaking_suite(scratch, tag,
                                               {"--exact", "native_setup", "native_list_empty",
                                                "--test-threads", "1", "--format", "terse"},
                                               {{"KIV_STANDIN_SCENARIO", scenario}});
    EXPECT_EQ(terse.code, 0) << terse.out << terse.err;
    EXPECT_NE(terse.out.find("\n.. 2/2\n    leaked: pid "), std::string::npos) << terse.out;
    EXPECT_TRUE(std::regex_search(terse.out, kLeakedSetupLine)) << terse.out;
    EXPECT_NE(terse.out.find("; 1 tests leaked processes; "), std::string::npos) << terse.out;
    e2e::expect_nothing_left(scratch, tag);
  }
}

// KIVTEST_LEAKS=fail fails the leaking test with the leak's message, and its
// transcript marks the process; ignore reports nothing (the run's end still
// stops it); a child that ends 50 ms after the test's clean-up is within
// the grace and no leak; a bad value is refused before any output.
TEST(Leaks, TheSettingFailsIgnoresOrIsRefused) {
  const e2e::Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const LeakRunEnd failed = run_leaking_suite(scratch, tag, {"--exact", "native_setup"},
                                              {{"KIV_STANDIN_SCENARIO", "setup_leaves_daemon"},
                                               {"KIVTEST_LEAKS", "fail"},
                                               {"KIVTEST_TRANSCRIPT", "1"}});
  EXPECT_EQ(failed.code, 101) << failed.out << failed.err;
  EXPECT_TRUE(std::regex_search(
      failed.out, std::regex("\nkiv setup testid left a process running after the test: pid "
                             "[0-9]+ [^\n]*kiv_standin setup testid\n")))
      << failed.out;
  EXPECT_TRUE(
      std::regex_search(failed.out, std::regex("\n    left running after exit: pid [0-9]+ [^\n]*"
                                               "kiv_standin setup testid \\(leaked\\)\n")))
      << failed.out;
  EXPECT_NE(failed.out.find("test result: FAILED. 0 passed; 1 failed; "), std::string::npos)
      << failed.out;
  e2e::expect_nothing_left(scratch, tag);

  const LeakRunEnd ignored = run_leaking_suite(
      scratch, tag, {"--exact", "native_setup"},
      {{"KIV_STANDIN_SCENARIO", "setup_leaves_group_child"}, {"KIVTEST_LEAKS", "ignore"}});
  EXPECT_EQ(ignored.code, 0) << ignored.out << ignored.err;
  EXPECT_EQ(ignored.out.find("leaked"), std::string::npos) << ignored.out;
  e2e::expect_nothing_left(scratch, tag);

  // Empty counts as unset: the default, report.
  const LeakRunEnd reported = run_leaking_suite(
      scratch, tag, {"--exact", "native_setup"},
      {{"KIV_STANDIN_SCENARIO", "setup_leaves_group_child"}, {"KIVTEST_LEAKS", ""}});
  EXPECT_EQ(reported.code, 0) << reported.out << reported.err;
  EXPECT_TRUE(std::regex_search(reported.out, kLeakedSetupLine)) << reported.out;
  e2e::expect_nothing_left(scratch, tag);

  // The child ends 50 ms after the perch is stopped, the test's last run:
  // within the grace that the test's end gives it. A machine too loaded to
  // run the child within the grace can make one try report it; a test's end
  // without the grace reports it on every try.
  LeakRunEnd within_grace;
  for (int attempt = 0; attempt < 3; ++attempt) {
    within_grace = run_leaking_suite(scratch, tag, {"--exact", "native_deliver"},
                                     {{"KIV_STANDIN_SCENARIO", "setup_child_ends_after_stop"}});
    e2e::expect_nothing_left(scratch, tag);
    if (within_grace.code == 0 && within_grace.out.find("leaked") == std::string::npos) break;
  }
  EXPECT_EQ(within_grace.code, 0) << within_grace.out << within_grace.err;
  EXPECT_EQ(within_grace.out.find("leaked"), std::string::npos) << within_grace.out;

  const LeakRunEnd refused =
      run_leaking_suite(scratch, tag, {"--exact", "native_setup"}, {{"KIVTEST_LEAKS", "always"}});
  EXPECT_EQ(refused.code, 101);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: KIVTEST_LEAKS is `always`: should be report, fail or ignore\n");
}

// At four threads, each leak is named on the test whose run left it: both
// native_setup and native_deliver run `kiv setup`, with other tests beside.
TEST(Leaks, AtFourThreadsEachLeakIsNamedOnItsOwnTest) {
  const e2e::Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path json = scratch.reports() / "events.json";
  const LeakRunEnd run = run_leaking_suite(
      scratch, tag,
      {"--exact", "native_setup", "native_deliver", "native_list_empty", "native_stop_all",
       "native_stop_nonexistent", "native_cleanup_session_empty", "native_session_resume_empty",
       "--test-threads", "4"},
      {{"KIV_STANDIN_SCENARIO", "setup_leaves_daemon"}, {"KIVTEST_JSON_FILE", json.string()}});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  for (const auto& [test, run_label] : {std::pair{"native_setup", "kiv setup testid"},
                                        std::pair{"native_deliver", "kiv setup recvr"}}) {
    e2e::expect_jq(json,
                   std::string(R"(select(.name == ")") + test +
                       R"(" and .event == "ok") | .leaked | map(.started_by))",
                   std::string("[\"") + run_label + "\"]\n");
  }
  e2e::expect_jq(
      json, R"(select(.leaked and .name != "native_setup" and .name != "native_deliver"))", "");
  EXPECT_NE(run.out.find("; 2 tests leaked processes; "), std::string::npos) << run.out;
  e2e::expect_nothing_left(scratch, tag);
}

}  // namespace

namespace {

// With retries and in a stress run, each try and each repetition that
// leaks counts: a test with three leaking repetitions (or tries) counts
// three, and its final event names each process.
TEST(Leaks, EachTryAndRepetitionCounts) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
  };
  const Case cases[] = {
      {"stress", {{"KIVTEST_STRESS", "3"}}},
      {"retries", {{"KIVTEST_RETRIES", "2"}, {"KIVTEST_LEAKS", "fail"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::Scratch scratch;
    const std::string tag = e2e::unique_tag();
    const fs::path json = scratch.reports() / "events.json";
    std::map<std::string, std::string> vars = c.vars;
    vars.emplace("KIV_STANDIN_SCENARIO", "setup_leaves_daemon");
    vars.emplace("KIVTEST_JSON_FILE", json.string());
    const LeakRunEnd run = run_leaking_suite(scratch, tag, {"--exact", "native_setup"}, vars);
    EXPECT_NE(run.out.find("; 3 tests leaked processes; "), std::string::npos) << run.out;
    e2e::expect_jq(json,
                   R"(select(.name == "native_setup" and .leaked) | .leaked | map(.started_by))",
                   "[\"kiv setup testid\",\"kiv setup testid\",\"kiv setup testid\"]\n");
    e2e::expect_nothing_left(scratch, tag);
  }
}

}  // namespace
