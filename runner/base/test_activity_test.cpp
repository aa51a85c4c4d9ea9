#include "runner/base/test_activity.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace runner {
namespace {

using std::chrono::milliseconds;

// A note lives as long as its object, on the activity of the thread's scope;
// without a scope it notes nothing.
TEST(TestActivity, NotesWhatTheTestWaitsForWhileItWaits) {
  const auto activity = std::make_shared<TestActivity>();
  const auto since = TestActivity::Clock::now();
  {
    const ActivityNote outside("kiv list", since);  // no activity installed: nothing
  }
  EXPECT_EQ(activity->describe(since), std::nullopt);
  {
    const ActivityScope scope(activity);
    {
      const ActivityNote note("kiv setup testid", since);
      EXPECT_EQ(activity->describe(since + milliseconds(1249)),
                "kiv setup testid had run for 1.2 s");
      EXPECT_EQ(activity->describe(since), "kiv setup testid had run for 0.0 s");
    }
    EXPECT_EQ(activity->describe(since), std::nullopt);
  }
  {
    const ActivityNote after_scope("kiv list", since);
    EXPECT_EQ(activity->describe(since), std::nullopt);
  }
}

}  // namespace
}  // namespace runner
