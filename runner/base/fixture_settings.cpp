/*
 * Holds the run's fixture settings and, under one mutex, the record of failed tests whose files
 * were kept. That record has the names of kept tests, in a stress run the count of kept
 * repetitions for each test and the number turned away, and the notes on what could not be kept.
 * forget_kept_tests() clears all of it at once.
 */
#include "runner/base/fixture_settings.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runner/base/test_outcome.hpp"

namespace runner {
namespace {

FixtureSettings& current() {
  // Written before worker threads start and only read afterwards; starting
  // a thread orders the two.
  static FixtureSettings settings;
  return settings;
}

// The tests kept in this run, by name; tests note them from their threads.
struct KeptTests {
  std::mutex mutex;
  std::set<std::string> names;
  // How many failed repetitions of each test were allowed to keep their files;
  // claim_kept_repetition never raises one above kStressFailuresKept.
  std::map<std::string, std::size_t> repetitions_kept;  // by test, in a stress run
  std::size_t repetitions_left_out = 0;
  std::vector<std::string> not_kept;
};

KeptTests& kept_tests() {
  static KeptTests kept;
  return kept;
}

}  // namespace

const FixtureSettings& fixture_settings() { return current(); }

void set_fixture_settings(FixtureSettings settings) { current() = std::move(settings); }

void note_failed_test_kept(const std::string& test) {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.names.insert(test);
}

std::vector<std::string> tests_kept() {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  // Copied out under the lock; the std::set gives the names sorted and without duplicates.
  return {kept.names.begin(), kept.names.end()};
}

void note_not_kept(std::string line) {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.not_kept.push_back(std::move(line));
}

std::vector<std::string> not_kept_notes() {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  return kept.not_kept;
}

void forget_kept_tests() {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.names.clear();
  kept.repetitions_kept.clear();
  kept.repetitions_left_out = 0;
  kept.not_kept.clear();
}

bool claim_kept_repetition(const std::string& test) {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  // operator[] inserts zero for a test not seen before. With a limit of N, claims 1 to N return
  // true; each claim after that returns false and adds one to repetitions_left_out.
  std::size_t& count = kept.repetitions_kept[test];
  if (count >= kStressFailuresKept) {
    ++kept.repetitions_left_out;
    return false;
  }
  ++count;
  return true;
}

std::size_t kept_repetitions_left_out() {
  KeptTests& kept = kept_tests();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  return kept.repetitions_left_out;
}

}  // namespace runner
