/*
 * Tests the environment readers against their exact FatalError messages, the default thresholds,
 * the order the time variables are read in, and which values turn the switches on. Each case
 * builds its own MapEnvironment from a Vars map, so no test depends on the process environment.
 */
#include "runner/cli/env_settings.hpp"

#include <gtest/gtest.h>

#include "runner/base/fatal_error.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Vars = std::map<std::string, std::string, std::less<>>;

// Returns the message of the FatalError that fn throws, or a fixed marker that no expected message
// equals, so a missing throw shows up as a failed comparison.
std::string fatal_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no fatal error)";
}

TEST(TimeOptionsFromEnv, DefaultsWhenUnsetOrNotUnicode) {
  // The only variable set is not UTF-8, so it counts as unset; every threshold keeps its default
  // and nothing throws.
  MapEnvironment env(Vars{{"KIVTEST_TIME_UNIT", "\xFF,1"}});
  const TimeOptions t = time_options_from_env(env, true);
  EXPECT_TRUE(t.error_on_excess);
  EXPECT_EQ(t.unit.warn, milliseconds(50));
  EXPECT_EQ(t.unit.critical, milliseconds(100));
  EXPECT_EQ(t.integration.warn, milliseconds(500));
  EXPECT_EQ(t.doctest.critical, milliseconds(1000));
  // error_on_excess comes from the argument alone, whatever the variables hold.
  EXPECT_FALSE(time_options_from_env(env, false).error_on_excess);
}

TEST(TimeOptionsFromEnv, EachVariableReplacesItsType) {
  MapEnvironment env(Vars{{"KIVTEST_TIME_UNIT", "1,2"},
                          {"KIVTEST_TIME_INTEGRATION", "+300,+300"},
                          {"KIVTEST_TIME_DOCTEST", "0,18446744073709551615"}});
  // Plus signs are accepted, warn equal to critical passes, and 0 is a valid warn time.
  const TimeOptions t = time_options_from_env(env, false);
  EXPECT_EQ(t.unit.warn, milliseconds(1));
  EXPECT_EQ(t.unit.critical, milliseconds(2));
  EXPECT_EQ(t.integration.warn, milliseconds(300));
  EXPECT_EQ(t.integration.critical, milliseconds(300));
  EXPECT_EQ(t.doctest.warn, milliseconds(0));
  // Beyond what nanoseconds can hold: saturates instead of wrapping negative.
  EXPECT_EQ(t.doctest.critical, nanoseconds::max());
}

TEST(TimeOptionsFromEnv, InvalidValuesAreFatal) {
  struct Case {
    std::string name;
    std::string value;
    std::string message;
  };
  // The cases cover a missing comma, an empty value, a bad warn part, an empty critical part, a
  // second comma, a leading blank, one past the 64-bit maximum, and warn above critical.
  const Case cases[] = {
      {"KIVTEST_TIME_UNIT", "100",
       "Duration variable KIVTEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 100"},
      {"KIVTEST_TIME_INTEGRATION", "",
       "Duration variable KIVTEST_TIME_INTEGRATION expected to have 2 numbers separated by "
       "comma, but got "},
      {"KIVTEST_TIME_UNIT", "a,200",
       "Duration value in variable KIVTEST_TIME_UNIT is expected to be a number, but got a"},
      {"KIVTEST_TIME_DOCTEST", "100,",
       "Duration value in variable KIVTEST_TIME_DOCTEST is expected to be a number, but got "},
      {"KIVTEST_TIME_UNIT", "1,2,3",
       "Duration value in variable KIVTEST_TIME_UNIT is expected to be a number, but got 2,3"},
      {"KIVTEST_TIME_UNIT", " 1,2",
       "Duration value in variable KIVTEST_TIME_UNIT is expected to be a number, but got  1"},
      {"KIVTEST_TIME_UNIT", "1,18446744073709551616",
       "Duration value in variable KIVTEST_TIME_UNIT is expected to be a number, but got "
       "18446744073709551616"},
      {"KIVTEST_TIME_INTEGRATION", "300,200",
       "Test execution warn time should be less or equal to the critical time"},
  };
  for (const auto& c : cases) {
    MapEnvironment env(Vars{{c.name, c.value}});
    EXPECT_EQ(fatal_message([&] { time_options_from_env(env, false); }), c.message)
        << c.name << "=" << c.value;
  }
}

TEST(TimeOptionsFromEnv, ReadsUnitThenIntegrationThenDoctest) {
  // Both variables are invalid, but the integration error is the one reported, which shows it is
  // read before doctest.
  MapEnvironment env(Vars{{"KIVTEST_TIME_DOCTEST", "x,1"}, {"KIVTEST_TIME_INTEGRATION", "y,1"}});
  EXPECT_EQ(fatal_message([&] { time_options_from_env(env, false); }),
            "Duration value in variable KIVTEST_TIME_INTEGRATION is expected to be a number, but "
            "got y");
}

TEST(SwitchVariables, AnyTextButZeroTurnsThemOn) {
  // Unset and exactly 0 are off, and a non-UTF-8 value counts as unset; every other text,
  // including empty and 00, is on.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"0", false},    {"\xFF", false}, {"", true},
      {"1", true},           {"false", true}, {"00", true},    {" 0", true},
  };
  for (const auto& [value, on] : cases) {
    MapEnvironment nocapture;
    MapEnvironment shuffle;
    if (value) {
      nocapture.set("KIVTEST_NOCAPTURE", *value);
      shuffle.set("KIVTEST_SHUFFLE", *value);
    }
    EXPECT_EQ(no_capture_from_env(nocapture), on) << value.value_or("(unset)");
    EXPECT_EQ(shuffle_from_env(shuffle), on) << value.value_or("(unset)");
  }
}

TEST(ShuffleSeedFromEnv, NumberOrFatal) {
  EXPECT_EQ(shuffle_seed_from_env(MapEnvironment()), std::nullopt);
  EXPECT_EQ(shuffle_seed_from_env(MapEnvironment(Vars{{"KIVTEST_SHUFFLE_SEED", "+42"}})), 42u);
  EXPECT_EQ(
      shuffle_seed_from_env(MapEnvironment(Vars{{"KIVTEST_SHUFFLE_SEED", "18446744073709551615"}})),
      18446744073709551615u);
  // Empty, non-digits, a negative, a decimal and one past the 64-bit maximum each give the same
  // message, with the value quoted.
  for (const std::string bad : {"", "abc", "-1", "1.5", "18446744073709551616"}) {
    MapEnvironment env(Vars{{"KIVTEST_SHUFFLE_SEED", bad}});
    EXPECT_EQ(fatal_message([&] { shuffle_seed_from_env(env); }),
              "KIVTEST_SHUFFLE_SEED should be a number, but it is `" + bad + "`");
  }
}

}  // namespace
}  // namespace runner
