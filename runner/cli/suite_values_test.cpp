#include "runner/cli/suite_values.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "runner/base/setting_error.hpp"
#include "runner/cli/env_names.hpp"
#include "runner/cli/run_settings.hpp"
#include "test_support/temp_dir.hpp"

namespace runner {
namespace {

namespace fs = std::filesystem;
using env_names::Rule;

// Every variable the runner reads, with the rule its value is read by.
// A name added to env_names.hpp without a row here fails the first test.
const std::map<std::string, Rule, std::less<>> kExpectedRules = {
    // Shared with the runner's peers: not UTF-8 counts as unset.
    {"KIVTEST_UNSTABLE", Rule::kShared},
    {"KIVTEST_NOCAPTURE", Rule::kShared},
    {"KIVTEST_SHUFFLE", Rule::kShared},
    {"KIVTEST_SHUFFLE_SEED", Rule::kShared},
    {"KIVTEST_TIME_UNIT", Rule::kShared},
    {"KIVTEST_TIME_INTEGRATION", Rule::kShared},
    {"KIVTEST_TIME_DOCTEST", Rule::kShared},
    {"KIVTEST_THREADS", Rule::kShared},
    {"KIVTEST_MIN_STACK", Rule::kShared},
    {"KIVTEST_BACKTRACE", Rule::kShared},
    // Protocols of the surroundings (Bazel, GitHub, the C++ library).
    {"XML_OUTPUT_FILE", Rule::kShared},
    {"GITHUB_ACTIONS", Rule::kShared},
    {"TEST_TOTAL_SHARDS", Rule::kShared},
    {"TEST_SHARD_INDEX", Rule::kShared},
    {"TESTBRIDGE_TEST_ONLY", Rule::kShared},
    {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", Rule::kShared},
    {"TEST_SHARD_STATUS_FILE", Rule::kShared},
    {"TEST_PREMATURE_EXIT_FILE", Rule::kShared},
    {"TEST_TMPDIR", Rule::kShared},
    {"TMPDIR", Rule::kShared},
    {"TMP", Rule::kShared},
    {"TEMP", Rule::kShared},
    {"TEMPDIR", Rule::kShared},
    {"TEST_UNDECLARED_OUTPUTS_DIR", Rule::kShared},
    // The suite's own.
    {"KIVTEST_KIV", Rule::kPath},
    {"KIVTEST_KIV_LAUNCHER", Rule::kPath},
    {"KIVTEST_JUNIT_FILE", Rule::kPath},
    {"KIVTEST_JSON_FILE", Rule::kPath},
    {"KIVTEST_KEEP_HOMES", Rule::kPath},
    {"KIVTEST_TRANSCRIPT", Rule::kFlag},
    {"KIVTEST_FLAKY_FAIL", Rule::kFlag},
    {"KIVTEST_STRESS_STOP", Rule::kFlag},
    {"KIVTEST_TOOL_TIMEOUT", Rule::kText},
    {"KIVTEST_LAUNCHER_STATUS", Rule::kText},
    {"KIVTEST_RETRIES", Rule::kText},
    {"KIVTEST_STRESS", Rule::kText},
    {"KIVTEST_STRESS_FOR", Rule::kText},
    {"KIVTEST_TOTAL_SHARDS", Rule::kText},
    {"KIVTEST_SHARD_INDEX", Rule::kText},
    {"KIVTEST_RECORD_ENV", Rule::kText},
    {"KIVTEST_SNAPSHOTS", Rule::kPath},
    {"KIVTEST_SNAPSHOTS_UPDATE", Rule::kFlag},
    {"KIVTEST_LEAKS", Rule::kText},
};

// The quoted variable names of env_names.hpp, outside its comments.
std::set<std::string> names_in_header() {
  const std::string text = test_support::read_file(KIV_ENV_NAMES_HEADER);
  EXPECT_FALSE(text.empty()) << KIV_ENV_NAMES_HEADER;
  const std::string code = std::regex_replace(text, std::regex("//[^\n]*"), "");
  const std::regex literal(R"re("([A-Z][A-Z0-9_]*)")re");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), literal);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

std::string refusal(const Environment& env) {
  try {
    RunOptions options;
    options.test_threads = 1;
    read_run_settings(options, env);
  } catch (const SettingError& e) {
    return e.what();
  }
  return "(no refusal)";
}

// Each name of the header has a rule in kAll, once, and the rule is the one
// this table expects.
TEST(SuiteValues, EveryVariableHasItsRule) {
  std::set<std::string> header = names_in_header();
  header.insert(std::string(env_names::kBacktrace));  // named in failure_notice.hpp
  std::set<std::string> classified;
  for (const env_names::NamedRule& variable : env_names::kAll) {
    EXPECT_TRUE(classified.insert(std::string(variable.name)).second)
        << variable.name << " has two rows in kAll";
    const auto expected = kExpectedRules.find(variable.name);
    if (expected == kExpectedRules.end()) {
      ADD_FAILURE() << variable.name << " has no row in this test's table";
      continue;
    }
    EXPECT_EQ(static_cast<int>(variable.rule), static_cast<int>(expected->second)) << variable.name;
  }
  EXPECT_EQ(classified, header) << "each name of env_names.hpp needs a row in kAll";
  std::set<std::string> expected_names;
  for (const auto& [name, rule] : kExpectedRules) expected_names.insert(name);
  EXPECT_EQ(expected_names, header) << "each name of env_names.hpp needs a row in this test";
}

// Over every variable by its rule: the suite's text and flags refuse a value
// that is not UTF-8 (and a flag anything but 0 and 1); empty is unset for
// each of the suite's own; the shared ones count a value that is not UTF-8
// as unset.
TEST(SuiteValues, EachRuleAsARunReadsIt) {
  for (const env_names::NamedRule& variable : env_names::kAll) {
    const std::string name(variable.name);
    SCOPED_TRACE(name);
    MapEnvironment not_utf8;
    not_utf8.set(name, "a\xFF\x01z");
    MapEnvironment empty;
    empty.set(name, "");
    switch (variable.rule) {
      case Rule::kText:
      case Rule::kFlag:
        EXPECT_EQ(refusal(not_utf8), name + " is not valid UTF-8 text (bytes: a\\xff\\x01z)");
        EXPECT_EQ(refusal(empty), "(no refusal)");
        break;
      case Rule::kPath:
        // Never dropped: tested or written as bytes (see the tests below).
        EXPECT_EQ(refusal(empty), "(no refusal)");
        break;
      case Rule::kShared:
        EXPECT_EQ(refusal(not_utf8), "(no refusal)");
        break;
    }
    if (variable.rule == Rule::kFlag) {
      for (const char* accepted : {"0", "1"}) {
        MapEnvironment env;
        env.set(name, accepted);
        EXPECT_EQ(refusal(env), "(no refusal)") << accepted;
      }
      for (const char* refused : {"2", "yes", "true", " 1", "01"}) {
        MapEnvironment env;
        env.set(name, refused);
        const std::string message = refusal(env);
        EXPECT_TRUE(message.starts_with(name + " is `" + refused + "`: should be 1 (")) << message;
        EXPECT_TRUE(message.ends_with(") or 0")) << message;
      }
    }
  }
}

// The first of the suite's variables that is not UTF-8 is refused before
// any other value is looked at.
TEST(SuiteValues, TextNotUtf8IsRefusedFirst) {
  MapEnvironment env;
  env.set("KIVTEST_KIV", "/no/such/kiv");
  env.set("KIVTEST_RETRIES", "many");
  env.set("KIVTEST_STRESS", "\xC3");
  EXPECT_EQ(refusal(env), "KIVTEST_STRESS is not valid UTF-8 text (bytes: \\xc3)");
}

// A path that is not UTF-8 is the path used: the tool found there, the
// report file written there, the homes kept there; the launcher's words
// likewise. One that names nothing is refused with its bytes shown.
TEST(SuiteValues, PathsAreTakenAsBytes) {
  const test_support::TempDir dir;
  const fs::path odd = dir.path() / "k\xFFiv";
  fs::create_directory(odd);
  const fs::path tool = odd / "kiv";
  test_support::write_file(tool, "#!/bin/sh\nexit 0\n");
  fs::permissions(tool, fs::perms::owner_all);

  MapEnvironment env;
  env.set("PATH", "/usr/bin:/bin");
  env.set("KIVTEST_KIV", tool.string());
  env.set("KIVTEST_KIV_LAUNCHER", tool.string() + " --x=\xFE");
  env.set("KIVTEST_JUNIT_FILE", (odd / "r.xml").string());
  env.set("KIVTEST_JSON_FILE", (odd / "r.json").string());
  env.set("KIVTEST_KEEP_HOMES", odd.string());
  RunOptions options;
  options.test_threads = 1;
  const RunSettings s = read_run_settings(options, env);
  EXPECT_EQ(s.fixtures.tool, tool);
  EXPECT_EQ(s.fixtures.tool_launcher, (std::vector<std::string>{tool.string(), "--x=\xFE"}));
  // For the note after failures: shown escaped, as console text must be UTF-8.
  EXPECT_EQ(s.fixtures.tool_launcher_text, escaped_bytes(tool.string()) + " --x=\\xfe");
  ASSERT_TRUE(s.report_files.junit);
  EXPECT_EQ(s.report_files.junit->path, (odd / "r.xml").string());
  ASSERT_TRUE(s.report_files.json);
  EXPECT_EQ(s.report_files.json->path, (odd / "r.json").string());
  EXPECT_EQ(s.fixtures.keep_homes_dir, odd);

  MapEnvironment missing;
  missing.set("KIVTEST_KIV", "/x/\xFFy/kiv");
  EXPECT_EQ(refusal(missing),
            "KIVTEST_KIV is `/x/\\xffy/kiv`: No such file or directory (os error 2)");
  MapEnvironment no_launcher;
  no_launcher.set("KIVTEST_KIV_LAUNCHER", "/x/\xFFy/valgrind -q");
  EXPECT_EQ(refusal(no_launcher),
            "KIVTEST_KIV_LAUNCHER is `/x/\\xffy/valgrind -q`: `/x/\\xffy/valgrind`: No such file "
            "or directory (os error 2)");
}

TEST(SuiteValues, ShownValues) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      // bytes, escaped_bytes, shown_value
      {"plain 1.5", "plain 1.5", "plain 1.5"},
      {"", "", ""},
      {"a\\b", "a\\\\b", "a\\b"},
      {"\xFF", "\\xff", "\\xff"},
      {"caf\xC3\xA9", "caf\\xc3\\xa9", "caf\xC3\xA9"},  // UTF-8 text is shown as it is
      {"1\n2\t\x7F", "1\\x0a2\\x09\\x7f", "1\\x0a2\\x09\\x7f"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
  };
  for (const auto& [bytes, escaped, shown] : cases) {
    EXPECT_EQ(escaped_bytes(bytes), escaped) << bytes;
    EXPECT_EQ(shown_value(bytes), shown) << bytes;
  }
}

}  // namespace
}  // namespace runner
