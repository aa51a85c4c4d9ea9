#pragma once
// What the end-to-end tests of a run's end check: a private TMPDIR for its
// homes, that nothing is left behind, and that the report files are whole.

#include <filesystem>
#include <string>

#include "tests/e2e/standin_run.hpp"

namespace e2e {

// A private TMPDIR for the homes of one run and a folder for its reports,
// removed at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path homes() const { return path_ / "homes"; }
  std::filesystem::path reports() const { return path_ / "reports"; }

 private:
  std::filesystem::path path_;
};

// No home in the scratch TMPDIR and no process of the tagged run.
void expect_nothing_left(const Scratch& scratch, const std::string& tag);

// Waits until a tool run of the tagged run has started (and, in the hang
// scenario, hangs). Starting it prints nothing, so the process table is
// looked at between short pumps of the run's output. False after 30 s.
bool await_hanging_tool(StandinRun& run, const std::string& tag);

// Waits until `file` holds `text`, reading none of the run's output (a
// stalled console stays stalled); false after 60 s.
bool await_file_text(const std::filesystem::path& file, const std::string& text);

// The JUnit document is whole, valid (junit_schema_errors), and its counts
// agree with its test cases (tests = test cases + skipped, failures = the
// failed test cases); every JSON line is JSON (jq) and the last is the
// suite event `suite_event` ("ok" or "failed").
void expect_complete_reports(const std::filesystem::path& junit, const std::filesystem::path& json,
                             const std::string& suite_event);

// jq's `filter` over the JSON event lines of `json` gives `expected`; no
// check where jq is not installed.
void expect_jq(const std::filesystem::path& json, const std::string& filter,
               const std::string& expected);

}  // namespace e2e
