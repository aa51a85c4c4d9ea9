/*
 * Checks select_tests on the shared sample suite and on a three-entry table: substring and exact
 * filters, skip filters, case sensitivity, the three ignored modes and the should-panic exclusion,
 * each compared as the list of selected names in table order.
 */
#include "runner/selection.hpp"

#include <gtest/gtest.h>

#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

// Gives the names in selection order, the form every expectation here compares.
std::vector<std::string> names_of(const std::vector<TestEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.desc.name);
  return names;
}

TEST(Selection, FiltersSkipsAndExactOnTheSuite) {
  struct Case {
    std::vector<std::string> filters;
    std::vector<std::string> skip;
    bool exact;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> deliver4 = {"native_deliver", "native_deliver_no_target",
                                             "native_deliver_with_both_args_backward_compat",
                                             "native_deliver_without_from_arg_resolution_error"};
  // Several filters keep the union of their matches in table order, and skips then remove names
  // from what the filters kept, here two of the four deliver names.
  const Case cases[] = {
      {{"native_deliver"}, {}, false, deliver4},
      {{"native_deliver"}, {}, true, {"native_deliver"}},
      {{}, {"native_"}, false, {"deferred_send_does_not_wake_idle_poll"}},
      {{}, {"native_"}, true, testing_util::suite_names()},  // exact skip matches no name
      {{"nothing_matches"}, {}, false, {}},
      {{"native_setup", "native_reply"},
       {},
       false,
       {"native_reply", "native_reply_without_my_id_resolution_error", "native_setup"}},
      {{"native_deliver"},
       {"no_target", "compat"},
       false,
       {"native_deliver", "native_deliver_without_from_arg_resolution_error"}},
      {{"Native_deliver"}, {}, false, {}},  // case-sensitive
  };
  const TestTable table = testing_util::suite_table();
  for (const Case& c : cases) {
    RunOptions options;
    options.filters = c.filters;
    options.skip = c.skip;
    options.exact = c.exact;
    // The streamed options show which case failed, since every case goes through this one EXPECT
    // line.
    EXPECT_EQ(names_of(select_tests(table, options)), c.expected)
        << "filters " << testing::PrintToString(c.filters) << " skip "
        << testing::PrintToString(c.skip) << " exact " << c.exact;
  }
}

TEST(Selection, IgnoredModesAndShouldPanicExclusion) {
  TestTable table = {testing_util::make_entry("a"), testing_util::make_entry("b"),
                     testing_util::make_entry("c")};
  table[1].desc.ignore = true;
  table[2].desc.should_panic = ShouldPanic::kYes;

  // The default mode keeps the ignored entry b with its flag set; include-ignored keeps it and
  // clears the flag; only-ignored keeps b alone, also with the flag cleared.
  RunOptions options;
  auto selected = select_tests(table, options);
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_TRUE(selected[1].desc.ignore);

  options.ignored = IgnoredMode::kIncludeIgnored;
  selected = select_tests(table, options);
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_FALSE(selected[1].desc.ignore);

  options.ignored = IgnoredMode::kOnlyIgnored;
  selected = select_tests(table, options);
  ASSERT_EQ(names_of(selected), std::vector<std::string>{"b"});
  EXPECT_FALSE(selected[0].desc.ignore);

  // Back in the default mode b is kept again, so only the should-panic entry c is dropped.
  options.ignored = IgnoredMode::kDefault;
  options.exclude_should_panic = true;
  EXPECT_EQ(names_of(select_tests(table, options)), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace runner
