// The report files of a real run of the suite (against the stand-in tool):
// byte for byte what the document formats print for the same run, valid for
// the JUnit schemas and for jq, Bazel's variable and its precedence, and
// paths that cannot be written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;

// Owns a fresh, uniquely named folder under the system temp directory for one scope; the
// destructor deletes it with everything inside, so each report or home folder lives exactly as
// long as the object.
class TempFolder {
 public:
  TempFolder() {
    std::string dir = (fs::temp_directory_path() / "kiv-reports-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the template inside the string's own buffer, so `dir` must
    // hold the template itself; a null result means no folder was made, and the constructor throws
    // rather than hand out a path that does not exist.
    if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = dir;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor, for example when
    // a test already removed the folder's files.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Finished {
  // Stays -1 only if a Finished is built without a run; run_standin always fills it from the exit.
  int code = -1;
  std::string out;
  std::string err;
};

// Every call gets its own TMPDIR folder, removed after `finish` returns, so nothing of one run
// reaches the next. `vars` is a copy, and emplace does not overwrite, so a caller's own TMPDIR or
// KIVTEST_UNSTABLE stays as given.
Finished run_standin(const std::vector<std::string>& args,
                     std::map<std::string, std::string> vars) {
  TempFolder homes;
  vars.emplace("TMPDIR", homes.path().string());
  vars.emplace("KIVTEST_UNSTABLE", "1");
  e2e::StandinRun run(args, e2e::clean_environment(vars));
  const process::ExitInfo exit = run.finish();
  return {exit.code(), run.out(), run.err()};
}

// Two tests with output (one failing when `scenario` is a fault), shown in
// the reports with --show-output.
std::vector<std::string> args_for(const std::string& format) {
  return {"-Z",
          "unstable-options",
          "--format",
          format,
          "--show-output",
          "--exact",
          "native_setup",
          "native_session_resume_empty",
          "--test-threads",
          "2"};
}

TEST(ReportFilesE2e, FilesEqualTheConsoleDocumentOfTheSameRun) {
  // The empty scenario lets both tests pass (exit 0); "setup_no_marker" fails one of them, so the
  // suite ends with 101.
  for (const std::string scenario : {"", "setup_no_marker"}) {
    SCOPED_TRACE("scenario '" + scenario + "'");
    const TempFolder reports;
    const fs::path junit = reports.path() / "report.xml";
    const fs::path json = reports.path() / "events.json";
    const std::map<std::string, std::string> vars = {{"KIV_STANDIN_SCENARIO", scenario},
                                                     {"KIVTEST_JUNIT_FILE", junit.string()},
                                                     {"KIVTEST_JSON_FILE", json.string()}};
    const int expected_code = scenario.empty() ? 0 : 101;

    const Finished as_junit = run_standin(args_for("junit"), vars);
    EXPECT_EQ(as_junit.code, expected_code) << as_junit.err;
    // The file must equal what the same format printed to stdout, byte for byte, not merely hold
    // the same results.
    EXPECT_EQ(e2e::read_file(junit), as_junit.out);
    if (!scenario.empty()) {
      // Only with a failure is captured output expected in the JUnit document under --show-output.
      EXPECT_NE(as_junit.out.find("<system-out>"), std::string::npos);
    }
    EXPECT_EQ(e2e::junit_schema_errors(junit), std::vector<std::string>{});

    const Finished as_json = run_standin(args_for("json"), vars);
    EXPECT_EQ(as_json.code, expected_code) << as_json.err;
    EXPECT_EQ(e2e::read_file(json), as_json.out);
    if (e2e::tool_available("jq")) {
      std::istringstream lines(as_json.out);
      int count = 0;
      // `count` rises once per line read; jq -e exits non-zero when `.type` is null or false, so
      // each line must be a JSON object with a type.
      for (std::string line; std::getline(lines, line); ++count) {
        const e2e::CommandResult parsed =
            e2e::shell("printf '%s' " + e2e::shell_quote(line) + " | jq -e .type >/dev/null");
        EXPECT_EQ(parsed.status, 0) << line << "\n" << parsed.output;
      }
      EXPECT_EQ(count, 6);  // started, 2 x (started, finished), finished
    }

    // With a console format the files are written all the same.
    fs::remove(junit);
    fs::remove(json);
    const Finished pretty = run_standin({"--exact", "native_setup"}, vars);
    EXPECT_EQ(pretty.code, expected_code);
    EXPECT_NE(pretty.out.find("test result: "), std::string::npos);
    EXPECT_TRUE(e2e::read_file(junit).ends_with("</testsuites>\n"));
    EXPECT_TRUE(e2e::read_file(json).find(R"("type": "suite", "event": ")") != std::string::npos);
  }
}

TEST(ReportFilesE2e, BazelsVariableAndItsPrecedence) {
  const TempFolder reports;
  const fs::path own = reports.path() / "own.xml";
  const fs::path bazel = reports.path() / "bazel.xml";
  // With only XML_OUTPUT_FILE set, that path receives the JUnit file; removing it before the
  // second run lets the check at the end prove that KIVTEST_JUNIT_FILE took precedence rather than
  // that an old file lingered.
  const Finished bazel_only =
      run_standin({"--exact", "native_setup"}, {{"XML_OUTPUT_FILE", bazel.string()}});
  EXPECT_EQ(bazel_only.code, 0) << bazel_only.err;
  EXPECT_TRUE(fs::exists(bazel));
  fs::remove(bazel);
  const Finished both =
      run_standin({"--exact", "native_setup"},
                  {{"XML_OUTPUT_FILE", bazel.string()}, {"KIVTEST_JUNIT_FILE", own.string()}});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_TRUE(fs::exists(own));
  EXPECT_FALSE(fs::exists(bazel));
}

// Report paths that are symbolic links (as a CI job points a fixed name at
// its artifacts folder): each document lands in the file its link names,
// created when it is not there yet, and the links stay links.
TEST(ReportFilesE2e, LinkedPathsAreWrittenThroughAndStayLinks) {
  const TempFolder reports;
  fs::create_directory(reports.path() / "artifacts");
  const fs::path junit = reports.path() / "report.xml";
  const fs::path json = reports.path() / "events.json";
  // A relative link target resolves against the link's own folder, so this names
  // artifacts/junit.xml under the reports folder.
  fs::create_symlink("artifacts/junit.xml", junit);  // relative, not there yet
  const fs::path json_target = reports.path() / "artifacts" / "events.json";
  // The old content must be replaced, not appended to, which the check on "an older run" below
  // relies on.
  std::ofstream(json_target) << "an older run\n";
  fs::create_symlink(json_target, json);  // absolute, existing

  const Finished run =
      run_standin({"--exact", "native_setup"},
                  {{"KIVTEST_JUNIT_FILE", junit.string()}, {"KIVTEST_JSON_FILE", json.string()}});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(junit));
  EXPECT_TRUE(fs::is_symlink(json));
  const fs::path junit_target = reports.path() / "artifacts" / "junit.xml";
  EXPECT_TRUE(fs::is_regular_file(junit_target));
  EXPECT_TRUE(e2e::read_file(junit_target).ends_with("</testsuites>\n"));
  EXPECT_EQ(e2e::junit_schema_errors(junit_target), std::vector<std::string>{});
  const std::string events = e2e::read_file(json_target);
  EXPECT_EQ(events.find("an older run"), std::string::npos) << events;
  EXPECT_NE(events.find(R"({ "type": "suite", "event": "ok", "passed": 1, )"), std::string::npos)
      << events;
  // Exactly the two link targets: any temporary file used while writing would raise the count.
  EXPECT_EQ(e2e::entries_of(reports.path() / "artifacts").size(), 2u)
      << "no temporary file is left";
}

TEST(ReportFilesE2e, UnwritablePathsFailClearlyAndLeaveNothing) {
  const TempFolder reports;
  const std::string missing = (reports.path() / "missing" / "r.xml").string();
  // The missing parent folder fails the run before any test: exit 101, one line on stderr, nothing
  // on stdout and nothing created.
  const Finished early = run_standin({}, {{"KIVTEST_JUNIT_FILE", missing}});
  EXPECT_EQ(early.code, 101);
  EXPECT_EQ(early.err,
            "error: cannot create the report file " + missing +
                " named by KIVTEST_JUNIT_FILE: No such file or directory (os error 2)\n");
  EXPECT_EQ(early.out, "");
  EXPECT_TRUE(e2e::entries_of(reports.path()).empty());

  // /dev/full opens but rejects every write with ENOSPC, so this half checks a failure while
  // writing rather than while creating; skipping here keeps the first half's results.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Finished full =
      run_standin({"--exact", "native_setup"}, {{"KIVTEST_JSON_FILE", "/dev/full"}});
  EXPECT_EQ(full.code, 101);
  EXPECT_EQ(full.err,
            "error: cannot write the report file /dev/full named by KIVTEST_JSON_FILE: No space "
            "left on device (os error 28)\n");
}

}  // namespace
