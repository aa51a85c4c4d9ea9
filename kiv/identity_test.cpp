/*
 * Table test of resolve_own_perch: each case writes its perches into a fresh temporary store and
 * checks either the resolved id or that no id and a non-empty problem come back. The cases cover
 * no session, no or foreign perches, a listener beating a worker, a worker recognised by its
 * "working" state rather than its name, a lone worker, and two tied listeners.
 */
#include "kiv/identity.hpp"

#include <gtest/gtest.h>

#include "kiv/test_support/temp_dir.hpp"

namespace kiv {
namespace {

// One perch to create for a case: its id, session id and state, copied into a PerchRecord.
struct Perch {
  const char* id;
  const char* session;
  const char* state;
};

struct IdentityCase {
  const char* name;
  std::vector<Perch> perches;
  const char* session;
  const char* expected;  // nullptr: not resolvable
};

TEST(ResolveOwnPerch, PicksTheSinglePerchOfTheSession) {
  const IdentityCase cases[] = {
      {"no session id", {{"a", "s1", "listener"}}, "", nullptr},
      {"no perch at all", {}, "s1", nullptr},
      {"other session only", {{"a", "s2", "listener"}}, "s1", nullptr},
      {"one match", {{"a", "s1", "listener"}, {"b", "s2", "listener"}}, "s1", "a"},
      {"listener beats worker", {{"a-w1", "s1", "listener"}, {"a", "s1", "listener"}}, "s1", "a"},
      {"working state is a worker",
       {{"w", "s1", "working"}, {"main", "s1", "listener"}},
       "s1",
       "main"},
      {"single worker", {{"a-w1", "s1", "working"}}, "s1", "a-w1"},
      {"two listeners are ambiguous",
       {{"a", "s1", "listener"}, {"b", "s1", "listener"}},
       "s1",
       nullptr},
  };
  for (const auto& c : cases) {
    // A new temporary directory for each case keeps one case's perches out of the next.
    testing::TempDir home;
    const auto opened = PerchStore::open(home.path(), -1);
    ASSERT_TRUE(opened.is_ok()) << opened.error;
    const PerchStore& store = *opened.value;
    for (const auto& p : c.perches) {
      PerchRecord record;
      record.kiv_id = p.id;
      record.session_id = p.session;
      record.state = p.state;
      ASSERT_TRUE(store.create(record).is_ok()) << c.name;
    }
    const Resolution r = resolve_own_perch(store, c.session);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.id.has_value()) << c.name << ": got " << r.id.value_or("");
      EXPECT_FALSE(r.problem.empty()) << c.name;
    } else {
      EXPECT_EQ(r.id.value_or("<none>"), c.expected) << c.name << ": " << r.problem;
    }
  }
}

}  // namespace
}  // namespace kiv
