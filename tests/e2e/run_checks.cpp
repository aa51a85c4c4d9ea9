#include "tests/e2e/run_checks.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

Scratch::Scratch() {
  std::string dir = (fs::temp_directory_path() / "kiv-e2e-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place inside the string's buffer and creates the
  // folder, so path_ is taken from the string afterwards.
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = dir;
  fs::create_directory(path_ / "homes");
  fs::create_directory(path_ / "reports");
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The error_code overload stops a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

void expect_nothing_left(const Scratch& scratch, const std::string& tag) {
  EXPECT_TRUE(left_in_tmpdir(scratch.homes()).empty())
      << "homes left: " << testing::PrintToString(left_in_tmpdir(scratch.homes()));
  EXPECT_TRUE(processes_tagged(tag).empty())
      << "still running: " << testing::PrintToString(processes_tagged(tag));
}

bool await_hanging_tool(StandinRun& run, const std::string& tag) {
  const auto give_up = std::chrono::steady_clock::now() + seconds(30);
  while (tool_pids_tagged(tag).empty()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    // Pumping instead of sleeping keeps reading the run's output while the loop waits.
    run.pump_for(milliseconds(20));
  }
  return true;
}

bool await_file_text(const fs::path& file, const std::string& text) {
  const auto give_up = std::chrono::steady_clock::now() + seconds(60);
  // A file that does not exist yet reads as empty, so the loop keeps polling until the 60 s
  // deadline.
  while (read_file(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Searching again from at + 1 also counts overlapping matches.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

void expect_complete_reports(const fs::path& junit, const fs::path& json,
                             const std::string& suite_event) {
  const std::string document = read_file(junit);
  EXPECT_TRUE(document.ends_with("</testsuites>\n")) << "JUnit document: " << document;
  EXPECT_EQ(junit_schema_errors(junit), std::vector<std::string>{});
  std::smatch counts;
  const std::regex counts_pattern(R"re(failures="(\d+)" tests="(\d+)" skipped="(\d+)")re");
  if (std::regex_search(document, counts, counts_pattern)) {
    EXPECT_EQ(std::stoul(counts[1]), count_of(document, "<failure "))
        << "failures count of " << document;
    // For example, tests="5" with four "<testcase " elements and skipped="1" passes, because 4 + 1
    // = 5.
    EXPECT_EQ(std::stoul(counts[2]), count_of(document, "<testcase ") + std::stoul(counts[3]))
        << "tests count of " << document;
  } else {
    ADD_FAILURE() << "no counts in " << document;
  }

  const std::string events = read_file(json);
  // An empty result means jq is absent and this check is skipped. A jq error shows up as the "jq
  // failed" prefix.
  if (const std::optional<std::string> parsed = jq(json, "."); parsed) {
    EXPECT_FALSE(parsed->starts_with("jq failed")) << *parsed << events;
  }
  // Starting the backward search at size - 2 skips the final newline, so last lands on the newline
  // before the last line. For a one-line file last is npos and the whole text is used.
  const std::size_t last = events.rfind('\n', events.size() >= 2 ? events.size() - 2 : 0);
  const std::string last_line = last == std::string::npos ? events : events.substr(last + 1);
  EXPECT_TRUE(last_line.starts_with(R"({ "type": "suite", "event": ")" + suite_event + "\""))
      << events;
}

void expect_jq(const fs::path& json, const std::string& filter, const std::string& expected) {
  if (const std::optional<std::string> got = jq(json, filter); got) {
    EXPECT_EQ(*got, expected) << filter << " over\n" << read_file(json);
  }
}

}  // namespace e2e
