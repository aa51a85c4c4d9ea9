#include "runner/report/report_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/report/test_support/report_fixtures.hpp"

namespace runner::report {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using testing::FakeRun;
using testing::integration_test;
using testing::make_result;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ReportFileError& e) {
    return e.what();
  }
  return "(no error)";
}

// Readers see the old document or the whole new one, never a part.
TEST(ReportFile, ReplaceAtCommitShowsNothingBeforeTheEnd) {
  TempDir dir;
  const fs::path path = dir.write_file("report.xml", "old");
  {
    ReportFile file("KIVTEST_JUNIT_FILE", path.string(), ReportFile::Mode::kReplaceAtCommit);
    file.write("new ");
    file.write("document");
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "a temporary file beside it";
    file.commit();
  }
  EXPECT_EQ(read_file(path), "new document");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.xml"});

  // Never committed (a run abandoned by a fatal error): nothing is left.
  {
    ReportFile file("KIVTEST_JUNIT_FILE", (dir.path() / "other.xml").string(),
                    ReportFile::Mode::kReplaceAtCommit);
    file.write("half");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST(ReportFile, InPlaceWritesLandAtOnce) {
  TempDir dir;
  const fs::path path = dir.path() / "events.json";
  ReportFile file("KIVTEST_JSON_FILE", path.string(), ReportFile::Mode::kInPlace);
  file.write("{ \"line\": 1 }\n");
  EXPECT_EQ(read_file(path), "{ \"line\": 1 }\n");
  file.commit();
  EXPECT_EQ(read_file(path), "{ \"line\": 1 }\n");
}

// A path that is a symbolic link is written to the file the link names, in
// both modes; the link stays a link, and a target that does not exist yet is
// created (a relative target counts from the link's folder).
TEST(ReportFile, ALinkIsWrittenThroughAndStaysALink) {
  struct Case {
    const char* name;
    std::string target;      // what the link holds
    const char* written_at;  // where the document lands, relative to the folder
    bool target_exists;
  };
  const std::vector<Case> cases = {
      {"absolute, existing", "", "out/existing.xml", true},
      {"relative, existing", "out/existing.xml", "out/existing.xml", true},
      {"relative, not there yet", "out/new.xml", "out/new.xml", false},
      {"a link to a link", "second-link", "out/existing.xml", true},
  };
  for (const auto mode : {ReportFile::Mode::kReplaceAtCommit, ReportFile::Mode::kInPlace}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (mode == ReportFile::Mode::kInPlace ? " (in place)" : " (at commit)"));
      TempDir dir;
      fs::create_directory(dir.path() / "out");
      if (c.target_exists) dir.write_file("out/existing.xml", "old");
      fs::create_symlink("out/existing.xml", dir.path() / "second-link");
      const std::string target =
          c.target.empty() ? (dir.path() / "out/existing.xml").string() : c.target;
      const fs::path link = dir.path() / "report.xml";
      fs::create_symlink(target, link);
      {
        ReportFile file("KIVTEST_JUNIT_FILE", link.string(), mode);
        file.write("new document");
        file.commit();
      }
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link).string(), target);
      EXPECT_TRUE(fs::is_symlink(dir.path() / "second-link"));
      EXPECT_EQ(read_file(dir.path() / c.written_at), "new document");
      EXPECT_EQ(names_in(dir.path() / "out").size(), 1u) << "no temporary file is left";
    }
  }
}

// What took the report's path while the file was open is never replaced
// nor removed: a FIFO stays a FIFO, another file stays that file.
TEST(ReportFile, WhatTookThePathMeanwhileStays) {
  TempDir dir;
  const fs::path path = dir.path() / "report.xml";
  {
    ReportFile file("KIVTEST_JUNIT_FILE", path.string(), ReportFile::Mode::kReplaceAtCommit);
    file.write("document");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(error_of([&] { file.commit(); }),
              "cannot replace the report file " + path.string() +
                  " named by KIVTEST_JUNIT_FILE: it is no longer a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.xml"}) << "no temporary file";
  fs::remove(path);

  // A file made in place and then discarded goes only while it is the
  // file that opening made.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced meanwhile" : "as made");
    ReportFile file("KIVTEST_JSON_FILE", path.string(), ReportFile::Mode::kInPlace);
    if (replaced) {
      fs::remove(path);
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    file.discard();
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), replaced);
    EXPECT_EQ(fs::is_fifo(fs::symlink_status(path)), replaced);
    fs::remove(path);
  }
}

TEST(ReportFile, ErrorsNameTheVariableThePathAndTheOsError) {
  TempDir dir;
  const std::string missing = (dir.path() / "no_such_dir" / "r.xml").string();
  for (const auto mode : {ReportFile::Mode::kReplaceAtCommit, ReportFile::Mode::kInPlace}) {
    EXPECT_EQ(error_of([&] { ReportFile("XML_OUTPUT_FILE", missing, mode); }),
              "cannot create the report file " + missing +
                  " named by XML_OUTPUT_FILE: No such file or directory (os error 2)");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});

  // A device cannot be replaced: it is written in place, and a full one
  // fails on the write.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ReportFile full("KIVTEST_JUNIT_FILE", "/dev/full", ReportFile::Mode::kReplaceAtCommit);
  EXPECT_EQ(error_of([&] { full.write("x"); }),
            "cannot write the report file /dev/full named by KIVTEST_JUNIT_FILE: No space left "
            "on device (os error 28)");
  EXPECT_NO_THROW(full.commit());
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OpenReportFiles, WritesEachFormatAndLeavesNothingWhenOneCannotOpen) {
  TempDir dir;
  ReportFiles files;
  files.junit = ReportFilePath{"KIVTEST_JUNIT_FILE", (dir.path() / "r.xml").string()};
  files.json = ReportFilePath{"KIVTEST_JSON_FILE", (dir.path() / "r.json").string()};
  {
    auto writers = open_report_files(files);
    ASSERT_EQ(writers.size(), 2u);
    for (auto& writer : writers) {
      FakeRun(*writer)
          .start(1)
          .run(make_result(integration_test("a"), TestOutcome::passed()))
          .finish();
    }
  }
  EXPECT_EQ(read_file(dir.path() / "r.xml")
                .rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<testsuites>",
                       0),
            0u);
  EXPECT_EQ(
      read_file(dir.path() / "r.json").rfind("{ \"type\": \"suite\", \"event\": \"started\"", 0),
      0u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"r.json", "r.xml"}));

  // The JSON file cannot be opened: the JUnit file opened before it goes.
  TempDir fresh;
  files.junit->path = (fresh.path() / "r.xml").string();
  files.json->path = (fresh.path() / "missing" / "r.json").string();
  EXPECT_THROW(open_report_files(files), ReportFileError);
  EXPECT_EQ(names_in(fresh.path()), std::vector<std::string>{});
  // And the other way round: a JSON file opened and then discarded.
  files.junit->path = (fresh.path() / "missing" / "r.xml").string();
  files.json->path = (fresh.path() / "r.json").string();
  EXPECT_THROW(open_report_files(files), ReportFileError);
  auto opened = open_report_files({std::nullopt, files.json});
  opened.front()->discard();
  EXPECT_EQ(names_in(fresh.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace runner::report
