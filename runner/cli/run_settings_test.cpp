/*
 * Exercises read_run_settings end to end through a MapEnvironment, and stack_size_from directly.
 * Two helpers turn a thrown error into its message, so refusals can be compared as text. Many
 * tests give --test-threads so that the thread-count variable is not read.
 */
#include "runner/cli/run_settings.hpp"

#include <gtest/gtest.h>

#include "runner/base/fatal_error.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/cli/default_threads.hpp"
#include "runner/cli/parse_number.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Catches FatalError only; a SettingError escapes and fails the calling test. The fallback text
// shows up in the failed comparison when nothing is thrown.
std::string fatal_message(const RunOptions& options, const Environment& env) {
  try {
    read_run_settings(options, env);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no fatal error)";
}

// Like fatal_message, but for SettingError; a FatalError escapes.
std::string refusal(const RunOptions& options, const Environment& env) {
  try {
    read_run_settings(options, env);
  } catch (const SettingError& e) {
    return e.what();
  }
  return "(no refusal)";
}

TEST(RunSettings, DefaultsWithAnEmptyEnvironment) {
  const RunSettings s = read_run_settings(RunOptions{}, MapEnvironment());
  EXPECT_EQ(s.thread_count, available_processors());
  // 2097152 is 2 × 1024 × 1024 bytes.
  EXPECT_EQ(s.stack_size, 2097152u);
  EXPECT_EQ(s.fixtures.tool_timeout, seconds(30));
  EXPECT_EQ(s.fixtures.tool_timeout_text, "30");
}

// The launcher reaches the fixtures as words to run, as the user gave it
// (for the note after failures), and with its error status.
TEST(RunSettings, TheLauncherAndItsStatusReachTheFixtures) {
  MapEnvironment env;
  env.set("PATH", "/bin:/usr/bin");
  // The double blank still yields two words. The test expects "sh" to be found as /bin/sh, in the
  // first PATH folder.
  env.set("KIVTEST_KIV_LAUNCHER", "sh  -e");
  env.set("KIVTEST_LAUNCHER_STATUS", "42");
  const FixtureSettings s = read_run_settings(RunOptions{}, env).fixtures;
  EXPECT_EQ(s.tool_launcher, (std::vector<std::string>{"/bin/sh", "-e"}));
  EXPECT_EQ(s.tool_launcher_text, "sh  -e");
  EXPECT_EQ(s.launcher_status, 42);
  const FixtureSettings none = read_run_settings(RunOptions{}, MapEnvironment()).fixtures;
  EXPECT_EQ(none.tool_launcher_text, "");
  // With nothing set there is no launcher text and no status.
  EXPECT_FALSE(none.launcher_status);
}

// KIVTEST_LEAKS: report (the default, also when empty), fail or ignore; any
// other value is refused with the setting's one-line error.
TEST(RunSettings, TheLeakSettingReachesTheFixturesOrIsRefused) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<LeakMode> mode;
  };
  // The values are case-sensitive and blanks count, so "Fail" and " fail" are refused like "1".
  for (const Case& c : {Case{nullptr, LeakMode::kReport}, Case{"", LeakMode::kReport},
                        Case{"report", LeakMode::kReport}, Case{"fail", LeakMode::kFail},
                        Case{"ignore", LeakMode::kIgnore}, Case{"Fail", std::nullopt},
                        Case{" fail", std::nullopt}, Case{"1", std::nullopt}}) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    MapEnvironment env;
    if (c.value != nullptr) env.set("KIVTEST_LEAKS", c.value);
    // An accepted case only compares the mode. A refused case must throw SettingError with the
    // exact message.
    if (c.mode) {
      EXPECT_EQ(read_run_settings(RunOptions{}, env).fixtures.leaks, *c.mode);
      continue;
    }
    try {
      read_run_settings(RunOptions{}, env);
      ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
      EXPECT_EQ(std::string(e.what()), "KIVTEST_LEAKS is `" + std::string(c.value) +
                                           "`: should be report, fail or ignore");
    }
  }
}

TEST(RunSettings, ThreadOptionWinsAndTheVariableIsThenNotRead) {
  MapEnvironment env;
  env.set("KIVTEST_THREADS", "many");
  RunOptions options;
  options.test_threads = 3;
  EXPECT_EQ(read_run_settings(options, env).thread_count, 3u);
  // Without the option the bad variable is read and ends the run with a FatalError.
  EXPECT_EQ(fatal_message(RunOptions{}, env),
            "KIVTEST_THREADS is `many`, should be a positive integer.");
  env.set("KIVTEST_THREADS", "+5");
  // Unlike the stack size, the thread count accepts a leading plus.
  EXPECT_EQ(read_run_settings(RunOptions{}, env).thread_count, 5u);
}

TEST(RunSettings, StackSizeIsDecimalBytesElseTwoMebibytes) {
  const std::pair<std::optional<std::string>, std::size_t> cases[] = {
      {std::nullopt, kDefaultStackSize},
      {"", kDefaultStackSize},
      {"8388608", 8388608},
      {"0008", 8},
      {"+8388608", kDefaultStackSize},
      {"12x", kDefaultStackSize},
      {"-5", kDefaultStackSize},
      {" 5", kDefaultStackSize},
      {"99999999999999999999999", kDefaultStackSize},
  };
  for (const auto& [value, size] : cases) {
    // Each case is checked both directly and through the full read, so both paths must agree.
    EXPECT_EQ(stack_size_from(value), size) << value.value_or("<unset>");
    MapEnvironment env;
    if (value) env.set("KIVTEST_MIN_STACK", *value);
    RunOptions options;
    options.test_threads = 1;
    EXPECT_EQ(read_run_settings(options, env).stack_size, size) << value.value_or("<unset>");
  }
  EXPECT_EQ(kDefaultStackSize, 2097152u);
}

TEST(RunSettings, ToolTimeoutKeepsTheTextAsGiven) {
  // Digits beyond the nanosecond are dropped, so "0.0000000019" gives 1 ns. Very large values are
  // capped at kMaxSeconds.
  const std::pair<std::string, nanoseconds> cases[] = {
      {"30", seconds(30)},
      {"1", seconds(1)},
      {"0.5", milliseconds(500)},
      {"007.250", milliseconds(7250)},
      {"0.000000001", nanoseconds(1)},
      {"0.0000000019", nanoseconds(1)},  // beyond the nanosecond: dropped
      {"99999999999999999999999", seconds(kMaxSeconds)},
  };
  for (const auto& [text, limit] : cases) {
    MapEnvironment env;
    env.set("KIVTEST_TOOL_TIMEOUT", text);
    RunOptions options;
    options.test_threads = 1;
    const FixtureSettings s = read_run_settings(options, env).fixtures;
    EXPECT_EQ(s.tool_timeout, limit) << text;
    EXPECT_EQ(s.tool_timeout_text, text);
  }
}

// Empty is unset; a value that is not UTF-8 is refused, not dropped.
TEST(RunSettings, ToolTimeoutEmptyIsUnsetAndNotUnicodeIsRefused) {
  RunOptions options;
  options.test_threads = 1;
  MapEnvironment env;
  env.set("KIVTEST_TOOL_TIMEOUT", "");
  // Empty keeps the default text "30".
  EXPECT_EQ(read_run_settings(options, env).fixtures.tool_timeout_text, "30");
  env.set("KIVTEST_TOOL_TIMEOUT", "1\xFF");
  // The bad byte is shown escaped in lowercase hex, so the message stays printable.
  EXPECT_EQ(refusal(options, env), "KIVTEST_TOOL_TIMEOUT is not valid UTF-8 text (bytes: 1\\xff)");
}

TEST(RunSettings, InvalidToolTimeoutIsRefusedAndNamesVariableAndValue) {
  // The refused inputs are: zero, a sign, a point without digits on one side, an exponent, a
  // comma, blanks, inf, nan, hex, two points, and 1e-10 s. That last one drops to 0 ns and so is
  // not positive.
  for (const char* text : {"0", "0.0", "-1", "+1", "1.", ".5", "1e3", "1,5", " 1", "1 ", "inf",
                           "nan", "0x10", "1.2.3", "0.0000000001"}) {
    MapEnvironment env;
    env.set("KIVTEST_TOOL_TIMEOUT", text);
    RunOptions options;
    options.test_threads = 1;
    EXPECT_EQ(refusal(options, env),
              std::string("KIVTEST_TOOL_TIMEOUT is `") + text +
                  "`: should be a positive number of seconds such as 30 or 0.5")
        << text;
  }
  // A control character is shown escaped: the refusal stays one line.
  MapEnvironment env;
  // The newline is shown as \x0a in the message.
  env.set("KIVTEST_TOOL_TIMEOUT", "1\n2");
  EXPECT_EQ(refusal(RunOptions{}, env),
            "KIVTEST_TOOL_TIMEOUT is `1\\x0a2`: should be a positive number of seconds such as "
            "30 or 0.5");
}

// KIVTEST_RECORD_ENV: names, or beginnings followed by *, split at commas;
// anything else is refused, naming the item.
TEST(RunSettings, RecordEnvNamesTheVariablesWhoseValuesAreRecorded) {
  // "" gives no items, the empty item between ",," is skipped, and "*" alone is accepted.
  const std::pair<std::string, std::vector<std::string>> accepted[] = {
      {"", {}},
      {"KIV_TOKEN", {"KIV_TOKEN"}},
      {"KIV_STANDIN_*,QEL_X,,_a1", {"KIV_STANDIN_*", "QEL_X", "_a1"}},
      {"*", {"*"}},
  };
  for (const auto& [text, items] : accepted) {
    MapEnvironment env;
    env.set("KIVTEST_RECORD_ENV", text);
    EXPECT_EQ(read_run_settings(RunOptions{}, env).fixtures.record_env, items) << text;
  }
  // The bad values are: a blank, an item starting with a digit, a star not at the end, two stars,
  // "=" and "-". Only the start and end of the message are checked, since the middle names the
  // offending item.
  for (const std::string bad : {"KIV TOKEN", "A,1B", "KIV_*X", "A**", "A=1", "A-B"}) {
    MapEnvironment env;
    env.set("KIVTEST_RECORD_ENV", bad);
    const std::string message = refusal(RunOptions{}, env);
    EXPECT_TRUE(message.starts_with("KIVTEST_RECORD_ENV is `" + bad + "`: `")) << message;
    EXPECT_TRUE(message.ends_with(
        "` is neither a variable name (letters, digits and _, not beginning with a digit) nor "
        "the beginning of one followed by *"))
        << message;
  }
}

}  // namespace
}  // namespace runner
