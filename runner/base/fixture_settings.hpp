#pragma once
// Settings that the suite's fixtures need from the runner's surroundings.
// The entry reads and checks them with the other settings and fixes them
// here once, before the first test starts; tests read them from any thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/time_options.hpp"

namespace runner {

// What a test's end does with processes its tool runs left running
// (KIVTEST_LEAKS): report them, fail the test for them, or say nothing (they
// are stopped at the run's end, as any orphan).
enum class LeakMode { kReport, kFail, kIgnore };

struct FixtureSettings {
  // How long one tool run may take before it is stopped, and the limit as
  // the user gave it (for messages).
  std::chrono::nanoseconds tool_timeout = std::chrono::seconds(30);
  std::string tool_timeout_text = "30";
  // Where temporary homes are made (TEST_TMPDIR, else the system's temporary
  // directory from TMPDIR and the like); /tmp when absent.
  std::optional<std::filesystem::path> temp_dir;
  // Where the home of a failed test is copied before it is removed.
  std::optional<std::filesystem::path> keep_homes_dir;
  // The tool to run instead of the one fixed at build time (an absolute
  // path), and the words put in front of every tool run (the first an
  // absolute path); empty: the tool is run directly.
  std::optional<std::filesystem::path> tool;
  std::vector<std::string> tool_launcher;
  // The launcher as the variable gave it (for the note after failures).
  std::string tool_launcher_text;
  // The exit status by which the launcher reports an error of its own: a
  // tool run that ends with it fails its test. Only with a launcher.
  std::optional<int> launcher_status;
  // Whether a failed test's transcript is appended to its output.
  bool transcript_in_output = false;
  // KIVTEST_RECORD_ENV: inherited variables whose values a failed test's
  // record keeps, beyond those kiv reads; each a name, or a prefix ending
  // in `*`. Any other KIV_* or QEL_* is recorded by name and size only.
  std::vector<std::string> record_env;
  // Whether a test that passed may still fail on its time (--ensure-time):
  // its home then waits for the verdict, so that a failure keeps it.
  bool verdict_after_test = false;
  // The time limits of --ensure-time, when verdict_after_test (a failed
  // test's rerun script passes them on).
  TimeOptions time_limits;
  // Where the behaviour snapshots are (KIVTEST_SNAPSHOTS); nothing: off.
  std::optional<std::filesystem::path> snapshots_dir;
  // KIVTEST_SNAPSHOTS_UPDATE=1: the snapshots of the tests that pass are
  // written anew; in a stress run, what differs between the repetitions of
  // a test is marked as varying.
  bool snapshots_update = false;
  bool snapshots_merge_repetitions = false;
  LeakMode leaks = LeakMode::kReport;
};

// The settings fixed for this run; the defaults above until the entry fixes them.
const FixtureSettings& fixture_settings();

// Called by the entry before any test starts (and by tests of fixtures).
void set_fixture_settings(FixtureSettings settings);

// Notes the tests whose home, transcript and replay script were kept after
// a failed try (the fixtures call it; the entry reports them after the run).
// By name: a test kept at each of several failed tries is there once.
void note_failed_test_kept(const std::string& test);
std::vector<std::string> tests_kept();  // in name order
// Notes what of a failed test could not be kept, as a whole line
// ("note: could not keep ... in <dir>: <reason>"); the entry prints them
// after the run.
void note_not_kept(std::string line);
std::vector<std::string> not_kept_notes();
// Starts the count and the notes again (the entry calls it when a run starts).
void forget_kept_tests();

// In a stress run: whether the failed repetition of `test` that asks may
// keep its home, transcript and replay script. The first
// kStressFailuresKept (test_outcome.hpp) of each test may; the others are
// counted as left out. forget_kept_tests() starts this count again too.
bool claim_kept_repetition(const std::string& test);
std::size_t kept_repetitions_left_out();

}  // namespace runner
