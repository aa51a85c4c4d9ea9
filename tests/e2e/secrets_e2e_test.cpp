// A CI job's secrets in the environment of a failing run: a KIV_* or QEL_*
// variable that kiv does not read is recorded by name and size only, and
// its value is in no file the run writes or keeps and in no stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;
using std::chrono::seconds;

const std::string kToken = "secret-value-4b1d";
const std::string kKey = "qel-key-90c2";

// Every regular file under `dir`, at any depth.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

TEST(Secrets, StayOutOfEveryFileAndStream) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  const fs::path junit = scratch.reports() / "report.xml";
  const fs::path json = scratch.reports() / "report.json";
  const fs::path log = scratch.reports() / "log.txt";
  // A failing test, its transcript in its output too, so that it reaches
  // the console, the log and both reports.
  e2e::StandinRun run({"--exact", "native_setup", "--logfile", log.string()},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "setup_exit_1"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIV_TOKEN", kToken},
                                              {"QEL_API_KEY", kKey},
                                              {"KIVTEST_TRANSCRIPT", "1"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()},
                                              {"KIVTEST_JUNIT_FILE", junit.string()},
                                              {"KIVTEST_JSON_FILE", json.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  ASSERT_EQ(exit.code(), 101) << exit.describe() << run.out() << run.err();

  // What was written: the kept home, transcript and replay, both reports
  // and the log, and the two streams.
  const std::vector<fs::path> files = files_under(scratch.reports());
  for (const fs::path& name :
       {kept / "native_setup.transcript.txt", kept / "native_setup.replay.sh", junit, json, log}) {
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
  }
  for (const fs::path& file : files) {
    const std::string text = e2e::read_file(file);
    EXPECT_EQ(text.find(kToken), std::string::npos) << file;
    EXPECT_EQ(text.find(kKey), std::string::npos) << file;
  }
  for (const std::string* stream : {&run.out(), &run.err()}) {
    EXPECT_EQ(stream->find(kToken), std::string::npos) << *stream;
    EXPECT_EQ(stream->find(kKey), std::string::npos) << *stream;
  }

  // Recorded by name and size; the variables kiv reads keep their values.
  const std::string transcript = e2e::read_file(kept / "native_setup.transcript.txt");
  EXPECT_NE(transcript.find(" KIV_TOKEN=<set, " + std::to_string(kToken.size()) + " bytes>"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find(" QEL_API_KEY=<set, " + std::to_string(kKey.size()) + " bytes>"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find(" TMPDIR=" + scratch.homes().string()), std::string::npos)
      << transcript;
  EXPECT_NE(run.out().find(" KIV_TOKEN=<set, "), std::string::npos) << run.out();
  // The replay names what it cannot set.
  const std::string replay = e2e::read_file(kept / "native_setup.replay.sh");
  EXPECT_NE(replay.find("recorded by name only, so not set here"), std::string::npos);
  EXPECT_NE(replay.find("  KIV_TOKEN=<set, "), std::string::npos);
  e2e::expect_nothing_left(scratch, tag);
}

// Named in KIVTEST_RECORD_ENV, a value is recorded, for the replay to set.
TEST(Secrets, RecordEnvKeepsTheValuesTheUserNames) {
  const Scratch scratch;
  const std::string tag = e2e::unique_tag();
  const fs::path kept = scratch.reports() / "kept";
  e2e::StandinRun run({"--exact", "native_setup"},
                      e2e::clean_environment({{"TMPDIR", scratch.homes().string()},
                                              {"KIV_STANDIN_SCENARIO", "setup_exit_1"},
                                              {"KIV_STANDIN_TAG", tag},
                                              {"KIV_TOKEN", kToken},
                                              {"KIVTEST_RECORD_ENV", "KIV_STANDIN_*,KIV_TOKEN"},
                                              {"KIVTEST_KEEP_HOMES", kept.string()}}));
  const process::ExitInfo exit = run.finish(seconds(60));
  ASSERT_EQ(exit.code(), 101) << exit.describe() << run.out() << run.err();
  const std::string transcript = e2e::read_file(kept / "native_setup.transcript.txt");
  EXPECT_NE(transcript.find(" KIV_TOKEN=" + kToken), std::string::npos) << transcript;
  const std::string replay = e2e::read_file(kept / "native_setup.replay.sh");
  EXPECT_NE(replay.find("  KIV_TOKEN=" + kToken + "\n"), std::string::npos);
  EXPECT_EQ(replay.find("recorded by name only"), std::string::npos);
  e2e::expect_nothing_left(scratch, tag);
}

}  // namespace
