/*
 * Tests read_environment through a map-backed lookup: the fallback order QEL_HOME, HOME,
 * USERPROFILE with trailing slashes stripped, the failure when no home is set, and an empty
 * session id when KIV_SESSION_ID is absent.
 */
#include "kiv/environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kiv {
namespace {

Result<Environment> read_from(const std::map<std::string, std::string>& vars) {
  // The returned pointers are used only while read_environment copies them into std::string, so
  // pointing into the map's strings is enough.
  return read_environment([&](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(Environment, FamilyHomeFallsBackFromQelHomeToHomeToUserProfile) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string family_home;
  };
  const Case cases[] = {
      {{{"QEL_HOME", "/q"}, {"HOME", "/h"}}, "/q"},       {{{"QEL_HOME", "/q/"}}, "/q"},
      {{{"QEL_HOME", ""}, {"HOME", "/h"}}, "/h/.qel"},    {{{"HOME", "/h/"}}, "/h/.qel"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u/.qel"}, {{{"USERPROFILE", "/u"}}, "/u/.qel"},
  };
  for (const auto& c : cases) {
    const auto env = read_from(c.vars);
    ASSERT_TRUE(env.is_ok()) << env.error;
    EXPECT_EQ(env.value->family_home, c.family_home);
  }
}

TEST(Environment, NoHomeAtAllIsAnError) {
  EXPECT_FALSE(read_from({}).is_ok());
  // A session id alone does not help, and an empty HOME counts as unset.
  EXPECT_FALSE(read_from({{"HOME", ""}, {"KIV_SESSION_ID", "s"}}).is_ok());
}

TEST(Environment, SessionIdIsEmptyWhenUnset) {
  EXPECT_EQ(read_from({{"HOME", "/h"}}).value->session_id, "");
  EXPECT_EQ(read_from({{"HOME", "/h"}, {"KIV_SESSION_ID", "abc"}}).value->session_id, "abc");
}

}  // namespace
}  // namespace kiv
