// Behaviour snapshots: what the tests do not judge (an extra line on
// stdout, an extra file in the home) shows as a diff against the snapshot
// of an earlier run, and an update accepts it.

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
using e2e::Scratch;
using std::chrono::seconds;

struct SnapshotRun {
  int code = -1;
  std::string out;
  std::string err;
  fs::path json;
  fs::path junit;
};

// Runs native_setup and native_list_empty with snapshots in `snaps`, the
// stand-in's `scenario` and `vars` added, and both report files.
SnapshotRun run_with_snapshots(const Scratch& scratch, const fs::path& snaps,
                               const std::string& scenario,
                               std::map<std::string, std::string> vars = {}) {
  SnapshotRun finished;
  finished.json = scratch.reports() / "events.json";
  finished.junit = scratch.reports() / "report.xml";
  vars.emplace("TMPDIR", scratch.homes().string());
  vars.emplace("KIV_STANDIN_SCENARIO", scenario);
  vars.emplace("KIVTEST_SNAPSHOTS", snaps.string());
  vars.emplace("KIVTEST_JSON_FILE", finished.json.string());
  vars.emplace("KIVTEST_JUNIT_FILE", finished.junit.string());
  const std::string tag = e2e::unique_tag();
  vars.emplace("KIV_STANDIN_TAG", tag);
  e2e::StandinRun run({"--exact", "native_setup", "native_list_empty"},
                      e2e::clean_environment(vars));
  const process::ExitInfo exit = run.finish(seconds(60));
  finished.code = exit.code();
  finished.out = run.out();
  finished.err = run.err();
  e2e::expect_nothing_left(scratch, tag);
  return finished;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Snapshots, WrittenThenComparedThenChangedBehaviourFailsWithADiffUntilAccepted) {
  const Scratch scratch;
  const fs::path snaps = scratch.reports() / "snaps";
  const fs::path setup_snap = snaps / "native_setup.snap";
  const fs::path setup_new = snaps / "native_setup.snap.new";

  // A test that fails its own checks neither writes nor compares.
  SnapshotRun failed = run_with_snapshots(scratch, snaps, "setup_exit_1");
  EXPECT_EQ(failed.code, 101) << failed.out << failed.err;
  EXPECT_FALSE(fs::exists(setup_snap));
  EXPECT_TRUE(fs::exists(snaps / "native_list_empty.snap"));
  fs::remove_all(snaps);

  // First run: each passing test writes its snapshot and says so.
  SnapshotRun first = run_with_snapshots(scratch, snaps, "");
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_TRUE(contains(first.err, "note: new snapshot written: " + setup_snap.string() + "\n"))
      << first.err;
  const std::string written = e2e::read_file(setup_snap);
  for (const std::string part :
       {"# behaviour of native_setup\n== run 1: <kiv> setup testid\nenv: HOME=<home>\n",
        "ended: exit status 0\nstdout: empty\nstderr:\n  | READY:testid\n",
        "== home after the test\n", "file .claude/settings.json:\n",
        R"("env":{"KIV":"<kiv>","LIVE":"<kiv> live"})", "file .qel/kivery/testid/info.json:\n",
        R"("kiv_id":"testid","pid":<pid>,)", "file .qel/kivery/testid/ready: empty\n"}) {
    EXPECT_TRUE(contains(written, part)) << part << "\nin:\n" << written;
  }
  EXPECT_FALSE(contains(written, scratch.homes().string())) << written;

  // Second run: the same behaviour passes, and nothing is written.
  SnapshotRun same = run_with_snapshots(scratch, snaps, "");
  EXPECT_EQ(same.code, 0) << same.out << same.err;
  EXPECT_FALSE(contains(same.err, "snapshot")) << same.err;
  EXPECT_EQ(e2e::read_file(setup_snap), written);

  // What no test judges now fails the test, in every format, with a diff.
  const struct {
    std::string scenario;
    std::vector<std::string> diff;
  } changes[] = {
      {"setup_extra_stdout",
       {"@@ == run 1: <kiv> setup testid @@\n", " ended: exit status 0\n-stdout: empty\n",
        "+stdout:\n+  | perch testid is ready\n"}},
      {"setup_extra_file", {"@@ == home after the test @@\n", "+file setup.log:\n+  | set up\n"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.scenario);
    SnapshotRun changed = run_with_snapshots(scratch, snaps, change.scenario);
    EXPECT_EQ(changed.code, 101) << changed.out << changed.err;
    const std::string head = "behaviour changed since " + setup_snap.string() + ":\n--- " +
                             setup_snap.string() + "\n+++ " + setup_new.string() + "\n";
    EXPECT_TRUE(contains(changed.out, head)) << changed.out;
    for (const std::string& part : change.diff) {
      EXPECT_TRUE(contains(changed.out, part)) << part << "\nin:\n" << changed.out;
    }
    EXPECT_TRUE(contains(changed.out, "test native_list_empty ... ok")) << changed.out;
    e2e::expect_jq(
        changed.json,
        R"(select(.name == "native_setup" and .event != "started") | [.event, (.stdout | test("behaviour changed since"))])",
        "[\"failed\",true]\n");
    const std::string junit = e2e::read_file(changed.junit);
    EXPECT_TRUE(contains(junit, "behaviour changed since")) << junit;
    EXPECT_EQ(e2e::read_file(setup_snap), written) << "the snapshot stays";
    const std::string fresh = e2e::read_file(setup_new);
    EXPECT_TRUE(contains(fresh, change.diff.back().substr(1, change.diff.back().find('\n'))))
        << fresh;
  }

  // The update accepts the new behaviour and removes the .snap.new file.
  SnapshotRun accepted =
      run_with_snapshots(scratch, snaps, "setup_extra_file", {{"KIVTEST_SNAPSHOTS_UPDATE", "1"}});
  EXPECT_EQ(accepted.code, 0) << accepted.out << accepted.err;
  EXPECT_TRUE(contains(accepted.err, "note: snapshot updated: " + setup_snap.string() + "\n"))
      << accepted.err;
  EXPECT_FALSE(fs::exists(setup_new));
  EXPECT_TRUE(contains(e2e::read_file(setup_snap), "file setup.log:\n  | set up\n"));
  SnapshotRun after = run_with_snapshots(scratch, snaps, "setup_extra_file");
  EXPECT_EQ(after.code, 0) << after.out << after.err;
}

// A time of day that the built-in replacements leave alone: the folder's
// normalise file masks it, so that the snapshot holds from run to run.
TEST(Snapshots, NormaliseFileMasksATimestamp) {
  const Scratch scratch;
  const fs::path snaps = scratch.reports() / "snaps";
  fs::create_directories(snaps);
  {
    std::ofstream(snaps / "normalise") << "# the time of day the stand-in prints\n"
                                       << R"(at [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} => at <clock>)"
                                       << "\n";
  }
  for (int run = 0; run < 2; ++run) {
    SnapshotRun result = run_with_snapshots(scratch, snaps, "setup_clock");
    EXPECT_EQ(result.code, 0) << result.out << result.err;
  }
  const std::string snapshot = e2e::read_file(snaps / "native_setup.snap");
  EXPECT_TRUE(contains(snapshot, "stdout:\n  | at <clock>\n")) << snapshot;

  // A bad rule fails the tests, naming the file and the line.
  { std::ofstream(snaps / "normalise") << "ok => fine\n(unclosed => x\n"; }
  SnapshotRun bad = run_with_snapshots(scratch, snaps, "setup_clock");
  EXPECT_EQ(bad.code, 101);
  EXPECT_TRUE(contains(bad.out, "cannot read the snapshot normalise file " +
                                    (snaps / "normalise").string() + ", line 2: bad regex"))
      << bad.out;
}

// An update in a stress run marks each stream that differed between the
// repetitions; later runs then leave it out of the comparison.
TEST(Snapshots, UpdateInAStressRunMarksWhatVaried) {
  const Scratch scratch;
  const fs::path snaps = scratch.reports() / "snaps";
  SnapshotRun stress = run_with_snapshots(
      scratch, snaps, "setup_clock",
      {{"KIVTEST_SNAPSHOTS_UPDATE", "1"}, {"KIVTEST_STRESS", "3"}, {"KIVTEST_THREADS", "2"}});
  EXPECT_EQ(stress.code, 0) << stress.out << stress.err;
  const std::string snapshot = e2e::read_file(snaps / "native_setup.snap");
  EXPECT_TRUE(
      contains(snapshot, "ended: exit status 0\nstdout: varies\nstderr:\n  | READY:testid\n"))
      << snapshot;
  SnapshotRun later = run_with_snapshots(scratch, snaps, "setup_clock");
  EXPECT_EQ(later.code, 0) << later.out << later.err;
  EXPECT_EQ(e2e::read_file(snaps / "native_setup.snap"), snapshot);
}

}  // namespace
