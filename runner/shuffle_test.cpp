/*
 * Checks the shuffle through a helper that orders strings by the strings themselves. A fixed seed
 * must give a fixed order, both for the sample suite's names and for a three-name list. Across
 * several seeds, the same seed must repeat its order and the result must stay a permutation of the
 * input. The sorted comparison against `names` holds only if suite_names() is itself in sorted
 * order.
 */
#include "runner/shuffle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

// Takes the list by value, so the caller's vector is unchanged. The lambda returns a view into
// each element; shuffle_by_name collects these views before it moves any element.
std::vector<std::string> shuffled(std::vector<std::string> names, std::uint64_t seed) {
  shuffle_by_name(names, seed, [](const std::string& s) -> std::string_view { return s; });
  return names;
}

TEST(Shuffle, FixedSeedGivesTheKnownOrderOfTheSuite) {
  // Computed independently of this code from the hash's definition.
  const std::vector<std::string> expected = {
      "deferred_send_does_not_wake_idle_poll",
      "native_live_commune_without_self_id_resolution_error",
      "native_deliver_without_from_arg_resolution_error",
      "native_session_resume_empty",
      "native_deliver_with_both_args_backward_compat",
      "native_reply_without_my_id_resolution_error",
      "native_session_resume_skip_worker",
      "native_list_empty",
      "native_deliver",
      "native_live_signoff_with_true_as_first_arg",
      "native_live_psyche_download_without_self_id_resolution_error",
      "native_live_commune_with_explicit_id",
      "native_send_without_from_resolution_error",
      "native_deliver_no_target",
      "native_stop_nonexistent",
      "native_reply",
      "native_spool_fallback",
      "native_setup",
      "native_stop_all",
      "native_reboot_without_id_resolution_error",
      "native_poll_and_deliver",
      "native_cleanup_session_empty",
  };
  EXPECT_EQ(shuffled(testing_util::suite_names(), 42), expected);
  // The result b, c, a means the positions came out as 1, 2, 0, since element i of the output is
  // names[positions[i]].
  EXPECT_EQ(shuffled({"a", "b", "c"}, 1), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Shuffle, SameSeedSameOrderAndAlwaysAPermutation) {
  const auto& names = testing_util::suite_names();
  // The all-ones seed is the largest uint64. Every seed, zero included, is hashed together with
  // the names' hash before its first use.
  for (std::uint64_t seed : {0ULL, 1ULL, 7ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    const auto once = shuffled(names, seed);
    EXPECT_EQ(once, shuffled(names, seed));
    auto sorted = once;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names);
  }
  // This is a check on these two seeds only, not a rule that any two seeds differ.
  EXPECT_NE(shuffled(names, 1), shuffled(names, 2));
  // With n = 0 the loop in shuffled_positions never runs, so state % (n - i) is never evaluated.
  EXPECT_TRUE(shuffled({}, 5).empty());
}

}  // namespace
}  // namespace runner
