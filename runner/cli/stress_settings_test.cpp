/*
 * Checks stress_settings_from against tables of cases. Each accepted mix of KIVTEST_STRESS,
 * KIVTEST_STRESS_FOR and KIVTEST_STRESS_STOP must give the expected StressPlan fields and on()
 * result. Each refused value must throw a SettingError whose whole message is compared exactly,
 * naming the variable and showing the value in backticks. read_stress builds a MapEnvironment from
 * a map for each case, so no case sees another's variables.
 */
#include "runner/cli/stress_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runner/base/setting_error.hpp"

namespace runner {
namespace {

// retries defaults to 0, the value that stands for retries being off, so only the conflict cases
// pass another count.
StressPlan read_stress(const std::map<std::string, std::string>& vars, std::size_t retries = 0) {
  MapEnvironment env;
  for (const auto& [name, value] : vars) env.set(name, value);
  return stress_settings_from(env, retries);
}

TEST(StressVariables, AcceptedValues) {
  using std::chrono::milliseconds;
  struct Case {
    std::map<std::string, std::string> vars;
    std::size_t repetitions;
    std::optional<std::chrono::nanoseconds> duration;
    bool stop;
  };
  // "0500" shows that leading zeros are accepted and read as 500. "100000" is exactly
  // kMaxStressRepetitions. "0.25" seconds becomes 250 ms, and a duration leaves repetitions at 0.
  const Case cases[] = {
      {{}, 0, std::nullopt, false},
      // Empty counts as unset.
      {{{"KIVTEST_STRESS", ""}, {"KIVTEST_STRESS_FOR", ""}, {"KIVTEST_STRESS_STOP", ""}},
       0,
       std::nullopt,
       false},
      {{{"KIVTEST_STRESS", "1"}}, 1, std::nullopt, false},
      {{{"KIVTEST_STRESS", "0500"}, {"KIVTEST_STRESS_STOP", "1"}}, 500, std::nullopt, true},
      {{{"KIVTEST_STRESS", "100000"}, {"KIVTEST_STRESS_STOP", "0"}}, 100000, std::nullopt, false},
      {{{"KIVTEST_STRESS_FOR", "3"}}, 0, milliseconds(3000), false},
      {{{"KIVTEST_STRESS_FOR", "0.25"}, {"KIVTEST_STRESS", ""}}, 0, milliseconds(250), false},
      // Stopping needs a stress run to mean anything; alone it changes nothing.
      {{{"KIVTEST_STRESS_STOP", "1"}}, 0, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vars));
    const StressPlan plan = read_stress(c.vars);
    EXPECT_EQ(plan.repetitions, c.repetitions);
    EXPECT_EQ(plan.duration, c.duration);
    EXPECT_EQ(plan.stop_at_failure, c.stop);
    // on() is expected to be true exactly when a count or a duration is set. The STOP-alone case
    // therefore has stop_at_failure true but on() false.
    EXPECT_EQ(plan.on(), c.repetitions > 0 || c.duration);
  }
  // Retries that are off do not conflict.
  EXPECT_EQ(read_stress({{"KIVTEST_STRESS", "2"}}, 0).repetitions, 2u);
}

TEST(StressVariables, RefusedValuesNameTheVariableAndTheValue) {
  const std::string count = "should be a whole number of repetitions from 1 to 100000";
  const std::string seconds = "should be a positive number of seconds such as 60 or 0.5";
  struct Case {
    std::map<std::string, std::string> vars;
    std::size_t retries;
    std::string message;
  };
  // 100001 is one above the maximum. The 23-digit value is past any std::size_t yet gets the same
  // message as an ordinary out-of-range count. A sign, a leading blank, a unit suffix and an
  // exponent are all refused. In the conflict case KIVTEST_STRESS_FOR, the second variable, is the
  // one blamed. In the retries cases the blamed variable is whichever stress variable is set.
  const Case cases[] = {
      {{{"KIVTEST_STRESS", "0"}}, 0, "KIVTEST_STRESS is `0`: " + count},
      {{{"KIVTEST_STRESS", "100001"}}, 0, "KIVTEST_STRESS is `100001`: " + count},
      {{{"KIVTEST_STRESS", "99999999999999999999999"}},
       0,
       "KIVTEST_STRESS is `99999999999999999999999`: " + count},
      {{{"KIVTEST_STRESS", "-5"}}, 0, "KIVTEST_STRESS is `-5`: " + count},
      {{{"KIVTEST_STRESS", "+5"}}, 0, "KIVTEST_STRESS is `+5`: " + count},
      {{{"KIVTEST_STRESS", " 5"}}, 0, "KIVTEST_STRESS is ` 5`: " + count},
      {{{"KIVTEST_STRESS", "5s"}}, 0, "KIVTEST_STRESS is `5s`: " + count},
      {{{"KIVTEST_STRESS_FOR", "0"}}, 0, "KIVTEST_STRESS_FOR is `0`: " + seconds},
      {{{"KIVTEST_STRESS_FOR", "-1"}}, 0, "KIVTEST_STRESS_FOR is `-1`: " + seconds},
      {{{"KIVTEST_STRESS_FOR", "3s"}}, 0, "KIVTEST_STRESS_FOR is `3s`: " + seconds},
      {{{"KIVTEST_STRESS_FOR", "1e3"}}, 0, "KIVTEST_STRESS_FOR is `1e3`: " + seconds},
      {{{"KIVTEST_STRESS", "10"}, {"KIVTEST_STRESS_FOR", "3"}},
       0,
       "KIVTEST_STRESS_FOR is `3`: a stress run is either a number of repetitions or a "
       "duration, and KIVTEST_STRESS is set too"},
      {{{"KIVTEST_STRESS", "10"}, {"KIVTEST_STRESS_STOP", "yes"}},
       0,
       "KIVTEST_STRESS_STOP is `yes`: should be 1 (stop at the first failed repetition) or 0"},
      {{{"KIVTEST_STRESS", "20"}},
       2,
       "KIVTEST_STRESS is `20`: a stress run counts every failed repetition, so it takes no "
       "retries; unset KIVTEST_RETRIES (`2`)"},
      {{{"KIVTEST_STRESS_FOR", "3"}},
       1,
       "KIVTEST_STRESS_FOR is `3`: a stress run counts every failed repetition, so it takes no "
       "retries; unset KIVTEST_RETRIES (`1`)"},
  };
  for (const Case& c : cases) {
    try {
      read_stress(c.vars, c.retries);
      // ADD_FAILURE records the miss without stopping the loop, so every remaining case is still
      // checked.
      ADD_FAILURE() << "accepted " << testing::PrintToString(c.vars);
    } catch (const SettingError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace runner
