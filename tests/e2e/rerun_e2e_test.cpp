// The rerun script of a failed test, run as a maintainer would (by hand and
// under git bisect run): it runs the test itself with the suite that kept
// it, against whichever tool it is given, and answers in git bisect run's
// terms.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"
#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;
using Env = std::map<std::string, std::string>;

const std::string kSetupFailure =
    "rerun: failed: assertion `left == right` failed: setup should exit 0";

struct Ran {
  int status = -1;
  std::string output;  // standard output, then standard error
  std::string last_line() const {
    std::string out = output.substr(0, output.find("\n--- stderr\n"));
    if (out.ends_with('\n')) out.pop_back();
    return out.substr(out.rfind('\n') + 1);
  }
};

// Runs `program` with `args` in a clean environment with `env` added.
Ran run_program(const std::string& program, const std::vector<std::string>& args, const Env& env) {
  process::SpawnRequest request;
  request.program = program;
  request.args = args;
  request.env = e2e::clean_environment(env);
  request.in = process::Stdio::kNull;
  std::error_code error;
  std::optional<process::SpawnedChild> child = process::spawn_child(request, error);
  Ran ran;
  if (!child) {
    ran.output = "cannot start " + program + ": " + error.message();
    return ran;
  }
  process::OutputDrain drain(std::move(child->out), std::move(child->err));
  drain.pump(std::chrono::steady_clock::now() + std::chrono::minutes(10));
  process::ExitInfo exit;
  if (!child->process.wait(exit, error)) return ran;
  ran.status = exit.code();
  ran.output = drain.bytes(process::Stream::kStdout) + "\n--- stderr\n" +
               drain.bytes(process::Stream::kStderr);
  return ran;
}

// Where `program` is installed; "/bin/<program>" when it is not found.
std::string program_path(const std::string& program) {
  for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
    if (fs::exists(dir + program)) return dir + program;
  }
  return "/bin/" + program;
}

// A failed test of the stand-in suite, its record kept.
class KeptRecord {
 public:
  // Runs the stand-in suite with `args` and `env`, its homes kept; the test
  // `test` must fail and leave its rerun script.
  KeptRecord(const std::string& test, Env env, std::vector<std::string> args = {}) : test_(test) {
    if (args.empty()) args = {"--exact", test};
    env["TMPDIR"] = scratch_.homes().string();
    env["KIV_STANDIN_TAG"] = tag_;
    env["KIVTEST_KEEP_HOMES"] = kept_dir().string();
    e2e::StandinRun suite(args, e2e::clean_environment(env));
    const process::ExitInfo exit = suite.finish(seconds(600));
    EXPECT_EQ(exit.code(), 101) << exit.describe() << suite.out() << suite.err();
    EXPECT_TRUE(fs::exists(script())) << suite.out() << suite.err();
  }

  // For a record kept when a stop signal ends the run: runs the suite until
  // its tool hangs, then stops it with SIGTERM.
  struct StoppedWhileHanging {};
  KeptRecord(StoppedWhileHanging, const std::string& test, Env env) : test_(test) {
    env["TMPDIR"] = scratch_.homes().string();
    env["KIV_STANDIN_TAG"] = tag_;
    env["KIVTEST_KEEP_HOMES"] = kept_dir().string();
    e2e::StandinRun suite({"--exact", test}, e2e::clean_environment(env));
    EXPECT_TRUE(e2e::await_hanging_tool(suite, tag_)) << suite.out() << suite.err();
    suite.signal(SIGTERM);
    const process::ExitInfo exit = suite.finish(seconds(120));
    EXPECT_FALSE(exit.exited()) << exit.describe();
    EXPECT_TRUE(fs::exists(script())) << suite.out() << suite.err();
  }

  ~KeptRecord() { e2e::expect_nothing_left(scratch_, tag_); }

  fs::path kept_dir() const { return scratch_.reports() / "kept"; }
  fs::path script() const { return kept_dir() / (test_ + ".rerun.sh"); }
  const Scratch& scratch() const { return scratch_; }

  // Runs the rerun script with `shell`, `env` added, `args` after it.
  Ran rerun(Env env = {}, const std::vector<std::string>& args = {},
            const std::string& shell = "sh") const {
    const fs::path tmp = scratch_.reports() / "rerun-tmp";
    fs::create_directories(tmp);
    env.emplace("TMPDIR", tmp.string());
    env.emplace("KIV_STANDIN_TAG", tag_);
    std::vector<std::string> all = {script().string()};
    all.insert(all.end(), args.begin(), args.end());
    Ran ran = run_program(program_path(shell), all, env);
    EXPECT_EQ(e2e::left_in_tmpdir(tmp), std::vector<std::string>{}) << "the rerun left files";
    return ran;
  }

 private:
  Scratch scratch_;
  std::string tag_ = e2e::unique_tag();
  std::string test_;
};

const Env kBundledKiv = {{"KIVTEST_KIV", KIV_BUNDLED_PATH}};

// The deferred-send test's poll drops REAL_MESSAGE: a failure read from the
// samples the test took. The test itself judges it: it fails again against
// the faulty tool and passes against the bundled kiv.
TEST(RerunOfAFailure, JudgesASampledFailureByTheTestItself) {
  const Env faulty = {{"KIV_STANDIN_SCENARIO", "poll_only_deferred"}};
  const KeptRecord kept("deferred_send_does_not_wake_idle_poll", faulty);
  const Ran again = kept.rerun(faulty);
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_TRUE(again.last_line().starts_with(
      "rerun: failed: poll must deliver REAL_MESSAGE on normal send; got: "))
      << again.output;
  const Ran fixed = kept.rerun(kBundledKiv);
  EXPECT_EQ(fixed.status, 0) << fixed.output;
  EXPECT_EQ(fixed.last_line(), "rerun: passed") << fixed.output;
}

// Records whose failure is not in any tool run (a stop signal, the time
// limit) are judged by running the test: it passes against the bundled kiv
// and fails against the tool that hangs (within the tool timeout) or is slow.
TEST(RerunOfAFailure, JudgesAStoppedTestAndATimeFailure) {
  {
    SCOPED_TRACE("stopped by SIGTERM");
    const KeptRecord kept(KeptRecord::StoppedWhileHanging{}, "native_setup",
                          {{"KIV_STANDIN_SCENARIO", "hang"}, {"KIVTEST_TOOL_TIMEOUT", "600"}});
    const Ran fixed = kept.rerun(kBundledKiv);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    EXPECT_EQ(fixed.last_line(), "rerun: passed") << fixed.output;
    const Ran again = kept.rerun({{"KIV_STANDIN_SCENARIO", "hang"}, {"KIVTEST_TOOL_TIMEOUT", "1"}});
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.last_line().find("did not finish within 1 s"), std::string::npos)
        << again.output;
  }
  {
    SCOPED_TRACE("--ensure-time");
    const Env slow = {{"KIV_STANDIN_SCENARIO", "setup_slow"},
                      {"KIVTEST_UNSTABLE", "1"},
                      {"KIVTEST_TIME_INTEGRATION", "2500,2500"}};
    const KeptRecord kept("native_setup", slow,
                          {"-Z", "unstable-options", "--ensure-time", "--exact", "native_setup"});
    // The caller's limits do not count: the recorded ones do.
    Env fixed_env = kBundledKiv;
    fixed_env["KIVTEST_TIME_INTEGRATION"] = "0,0";
    const Ran fixed = kept.rerun(fixed_env);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    EXPECT_EQ(fixed.last_line(), "rerun: passed") << fixed.output;
    const Ran again = kept.rerun({{"KIV_STANDIN_SCENARIO", "setup_slow"}});
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_EQ(again.last_line(), "rerun: failed: time limit exceeded") << again.output;
  }
}

// What the suite refuses to run cannot be judged: a launcher it cannot
// split, a tool that cannot execute (CRLF line ends), a missing tool.
TEST(RerunOfAFailure, CannotJudgeWhatTheSuiteRefuses) {
  const KeptRecord kept("native_setup", {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}});
  fs::create_directories(kept.scratch().reports());
  const fs::path crlf = kept.scratch().reports() / "crlf-kiv";
  {
    std::FILE* file = std::fopen(crlf.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\r\nexit 0\r\n", file);
    std::fclose(file);
  }
  fs::permissions(crlf, fs::perms::owner_all);
  struct Case {
    Env env;
    std::string last_line_start;
  };
  const Case cases[] = {
      {{{"KIVTEST_KIV_LAUNCHER", "env 'a"}},
       "rerun: cannot judge: KIVTEST_KIV_LAUNCHER is `env 'a`: a single quote is not closed"},
      {{{"KIVTEST_KIV", crlf.string()}},
       "rerun: cannot judge: KIVTEST_KIV is `" + crlf.string() +
           "`: its first line names the interpreter `/bin/sh\\r`, which does not exist (the line "
           "ends in a carriage return"},
      {{{"KIVTEST_KIV", "/no/such/kiv"}}, "rerun: cannot judge: KIVTEST_KIV is `/no/such/kiv`: "},
      {{{"KIVTEST_SUITE", "/no/such/suite"}},
       "rerun: cannot judge: the suite /no/such/suite is missing or not executable"},
  };
  for (const char* shell : {"dash", "bash"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shell) + " " + c.env.begin()->second);
      const Ran ran = kept.rerun(c.env, {}, shell);
      EXPECT_EQ(ran.status, 125) << ran.output;
      EXPECT_EQ(ran.last_line().substr(0, c.last_line_start.size()), c.last_line_start)
          << ran.output;
    }
  }
  const Ran again = kept.rerun({{"KIV_STANDIN_SCENARIO", "setup_exit_1"}});
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_EQ(again.last_line(), kSetupFailure) << again.output;
}

// KIVTEST_STRESS runs the test again and again; one failed repetition of 50
// fails the rerun, and the last line counts them.
TEST(RerunOfAFailure, CountsTheFailedRepetitionsOfAFlakyFailure) {
  const KeptRecord kept("native_setup", {{"KIV_STANDIN_SCENARIO", "setup_exit_1"}});
  const Ran ran = kept.rerun(
      {{"KIV_STANDIN_SCENARIO", "setup_exit_1"},
       {"KIVTEST_STRESS", "50"},
       {"KIV_STANDIN_COUNT_FILE", (kept.scratch().reports() / "homes-in-order").string()},
       {"KIV_STANDIN_FAIL_START", "7"}});
  EXPECT_EQ(ran.status, 1) << ran.output;
  EXPECT_EQ(ran.last_line(),
            "rerun: failed 1 of 50 repetitions: assertion `left == right` failed: setup should "
            "exit 0")
      << ran.output;
}

bool valgrind_usable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;  // a sanitized stand-in does not run under valgrind
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return e2e::tool_available("valgrind");
#endif
#else
  return e2e::tool_available("valgrind");
#endif
}

// A use after free in `stop`, under valgrind as the launcher: the rerun
// fails with the launcher's error, and passes against the fix.
TEST(RerunOfAFailure, UnderValgrindFailsAUseAfterFreeAndPassesTheFix) {
  if (!valgrind_usable()) GTEST_SKIP() << "valgrind is not installed, or the build is sanitized";
  const Env faulty = {{"KIV_STANDIN_SCENARIO", "stop_use_after_free"},
                      {"KIVTEST_KIV_LAUNCHER", "valgrind -q --error-exitcode=99"},
                      {"KIVTEST_TOOL_TIMEOUT", "120"}};
  const KeptRecord kept("native_stop_nonexistent", faulty);
  const Ran again = kept.rerun({{"KIV_STANDIN_SCENARIO", "stop_use_after_free"}});
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_TRUE(again.last_line().starts_with("rerun: failed: the launcher reported an error: "))
      << again.output;
  EXPECT_NE(again.output.find("Invalid read"), std::string::npos) << again.output;
  const Ran fixed = kept.rerun();
  EXPECT_EQ(fixed.status, 0) << fixed.output;
  EXPECT_EQ(fixed.last_line(), "rerun: passed") << fixed.output;
}

// A throwaway repository whose kiv (a wrapper around the stand-in) goes bad
// at its 6th commit of 8; its commits, oldest first.
std::vector<std::string> repository_going_bad(const fs::path& repo, const std::string& bad_env) {
  const Env git_env = {{"GIT_AUTHOR_NAME", "t"},     {"GIT_AUTHOR_EMAIL", "t@example.org"},
                       {"GIT_COMMITTER_NAME", "t"},  {"GIT_COMMITTER_EMAIL", "t@example.org"},
                       {"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", repo.parent_path().string()}};
  const auto git = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-C", repo.string()};
    all.insert(all.end(), args.begin(), args.end());
    Ran ran = run_program(program_path("git"), all, git_env);
    EXPECT_EQ(ran.status, 0) << ran.output;
    return ran.output.substr(0, ran.output.find('\n'));
  };
  fs::create_directories(repo);
  git({"init", "-q"});
  std::vector<std::string> commits;
  for (int i = 1; i <= 8; ++i) {
    const std::string faulty = i >= 6 ? bad_env + " " : "";
    {
      std::FILE* file = std::fopen((repo / "kiv").c_str(), "w");
      std::fprintf(file, "#!/bin/sh\n# version %d\n%sexec %s \"$@\"\n", i, faulty.c_str(),
                   e2e::shell_quote(KIV_STANDIN_PATH).c_str());
      std::fclose(file);
    }
    fs::permissions(repo / "kiv", fs::perms::owner_all);
    git({"add", "kiv"});
    git({"commit", "-q", "-m", "version " + std::to_string(i)});
    commits.push_back(git({"rev-parse", "HEAD"}));
  }
  return commits;
}

// git bisect run with the rerun script names the commit where the kiv went
// bad: for a plain failure, and for a failure the launcher reports.
TEST(RerunOfAFailure, GitBisectNamesTheCommitWhereTheToolWentBad) {
  if (!e2e::tool_available("git")) GTEST_SKIP() << "git is not installed";
  struct Case {
    std::string name;
    std::string test;
    std::string bad_env;  // what the wrapper sets from the 6th commit on
    Env suite_env;
  };
  std::vector<Case> cases = {
      {"plain failure", "native_setup", "KIV_STANDIN_SCENARIO=setup_exit_1", {}},
  };
  if (valgrind_usable()) {
    cases.push_back(
        {"the launcher's error",
         "native_stop_nonexistent",
         "KIV_STANDIN_SCENARIO=stop_use_after_free",
         {{"KIVTEST_KIV_LAUNCHER", "valgrind -q --trace-children=yes --error-exitcode=99"},
          {"KIVTEST_TOOL_TIMEOUT", "120"}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch place;
    const fs::path repo = place.reports() / "repo";
    const std::vector<std::string> commits = repository_going_bad(repo, c.bad_env);
    Env env = c.suite_env;
    env["KIVTEST_KIV"] = (repo / "kiv").string();
    const KeptRecord kept(c.test, env);
    const Env bisect_env = {{"KIVTEST_KIV", (repo / "kiv").string()},
                            {"GIT_CONFIG_NOSYSTEM", "1"},
                            {"HOME", place.reports().string()},
                            {"TMPDIR", place.reports().string()}};
    const auto git = [&](const std::vector<std::string>& args) {
      std::vector<std::string> all = {"-C", repo.string()};
      all.insert(all.end(), args.begin(), args.end());
      return run_program(program_path("git"), all, bisect_env);
    };
    EXPECT_EQ(git({"bisect", "start", commits.back(), commits.front()}).status, 0);
    const Ran bisect = git({"bisect", "run", "sh", kept.script().string()});
    EXPECT_EQ(bisect.status, 0) << bisect.output;
    EXPECT_NE(bisect.output.find(commits[5] + " is the first bad commit"), std::string::npos)
        << "the 6th commit is " << commits[5] << "\n"
        << bisect.output;
    git({"bisect", "reset"});
  }
}

}  // namespace
