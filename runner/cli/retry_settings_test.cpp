/*
 * Checks retry_settings_from against an environment built for each case. It covers the accepted
 * values and the exact text of each refusal.
 */
#include "runner/cli/retry_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runner/base/setting_error.hpp"

namespace runner {
namespace {

// "<unset>" leaves the variable out. Any other string, including an empty one, is set as given.
RetrySettings read(const std::string& retries, const std::string& flaky_fail) {
  MapEnvironment env;
  if (retries != "<unset>") env.set("KIVTEST_RETRIES", retries);
  if (flaky_fail != "<unset>") env.set("KIVTEST_FLAKY_FAIL", flaky_fail);
  return retry_settings_from(env);
}

TEST(RetryVariables, AcceptedValues) {
  struct Case {
    const char* retries;
    const char* flaky_fail;
    std::size_t want_retries;
    bool want_flaky_fails;
  };
  // The cases cover leading zeros ("007" gives 7) and the upper edge 100.
  const Case cases[] = {
      {"<unset>", "<unset>", 0, false},
      {"", "", 0, false},  // empty counts as unset
      {"0", "0", 0, false},
      {"2", "1", 2, true},
      {"007", "<unset>", 7, false},
      {"100", "<unset>", 100, false},
  };
  for (const Case& c : cases) {
    const RetrySettings settings = read(c.retries, c.flaky_fail);
    EXPECT_EQ(settings.retries, c.want_retries) << c.retries;
    EXPECT_EQ(settings.flaky_fails, c.want_flaky_fails) << c.flaky_fail;
  }
}

TEST(RetryVariables, RefusedValuesNameTheVariableAndTheValue) {
  const std::string retries_reason = "should be a whole number of retries from 0 to 100";
  struct Case {
    const char* retries;
    const char* flaky_fail;
    std::string message;
  };
  // The cases cover out of range, a long overflowing value, a sign, a blank, a trailing letter and
  // a word. The last case has a valid retries value, so the flag's refusal is the one reached.
  const Case cases[] = {
      {"101", "<unset>", "KIVTEST_RETRIES is `101`: " + retries_reason},
      {"99999999999999999999999", "<unset>",
       "KIVTEST_RETRIES is `99999999999999999999999`: " + retries_reason},
      {"-1", "<unset>", "KIVTEST_RETRIES is `-1`: " + retries_reason},
      {"+2", "<unset>", "KIVTEST_RETRIES is `+2`: " + retries_reason},
      {" 2", "<unset>", "KIVTEST_RETRIES is ` 2`: " + retries_reason},
      {"2x", "<unset>", "KIVTEST_RETRIES is `2x`: " + retries_reason},
      {"three", "<unset>", "KIVTEST_RETRIES is `three`: " + retries_reason},
      {"1", "yes",
       "KIVTEST_FLAKY_FAIL is `yes`: should be 1 (a test that passes only on a retry fails the "
       "run) or 0"},
  };
  for (const Case& c : cases) {
    try {
      read(c.retries, c.flaky_fail);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining cases.
      ADD_FAILURE() << "accepted " << c.retries << " / " << c.flaky_fail;
    } catch (const SettingError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace runner
