/*
 * Tests sharding at three levels: keep_shard directly on small tables and on the sample suite,
 * shard_from_env on maps of variables for both the KIVTEST_ pair and the TEST_ pair, and whole
 * runs through run_tests_main with the shard set in the fixture's environment. The whole-run tests
 * read the console report's finished lines and summary back. From these they check which tests a
 * shard ran and how filters, skips and ignored modes shape the round. They also check that
 * shuffling only reorders tests within a shard, and that an invalid shard stops a run but not a
 * listing.
 */
#include "runner/sharding.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "runner/base/fatal_error.hpp"
#include "runner/base/setting_error.hpp"
#include "runner/entry.hpp"
#include "runner/shuffle.hpp"
#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

using testing_util::make_entry;
using Names = std::vector<std::string>;
using Vars = std::map<std::string, std::string, std::less<>>;

// Builds a table of plain entries in the given order; together with shard_names, it lets each case
// state its input and its result as lists of names.
TestTable table_of(const Names& names) {
  TestTable table;
  for (const std::string& name : names) table.push_back(make_entry(name));
  return table;
}

Names shard_names(const std::vector<TestEntry>& entries) {
  Names names;
  for (const TestEntry& e : entries) names.push_back(e.desc.name);
  return names;
}

TEST(KeepShard, RoundRobinOverTheSelection) {
  struct Case {
    Shard shard;
    Names expected;
  };
  // Five tests, a to e, with each shard written as total then index: {3, 0} keeps sorted positions
  // 0 and 3, which are a and d, and {7, 4} keeps only e at position 4. In the last case the index
  // alone is far beyond the five positions, so that shard keeps nothing.
  const Case cases[] = {
      {{1, 0}, {"a", "b", "c", "d", "e"}},
      {{2, 0}, {"a", "c", "e"}},
      {{2, 1}, {"b", "d"}},
      {{3, 0}, {"a", "d"}},
      {{3, 2}, {"c"}},
      {{5, 4}, {"e"}},
      {{7, 4}, {"e"}},
      {{7, 5}, {}},  // more shards than tests: the last ones are empty
      {{18446744073709551615u, 18446744073709551614u}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shard_names(keep_shard(table_of({"a", "b", "c", "d", "e"}), c.shard)), c.expected)
        << "shard " << c.shard.index << " of " << c.shard.total;
  }
  // An empty selection gives an empty shard.
  EXPECT_EQ(keep_shard({}, Shard{3, 1}).size(), 0u);
}

TEST(KeepShard, TheShardsTogetherRunEachTestOnce) {
  const TestTable suite = testing_util::suite_table();
  // Totals up to 25 go past the suite's 22 tests, so the shards beyond the last position must come
  // out empty while the tests still each run once.
  for (std::uint64_t total = 1; total <= 25; ++total) {
    std::multiset<std::string> ran;
    for (std::uint64_t index = 0; index < total; ++index) {
      const Names shard = shard_names(keep_shard(suite, Shard{total, index}));
      // Sizes differ by at most one, the first shards taking the rest.
      const std::size_t expected_size = 22 / total + (index < 22 % total ? 1 : 0);
      EXPECT_EQ(shard.size(), expected_size) << index << " of " << total;
      ran.insert(shard.begin(), shard.end());
    }
    const Names& all = testing_util::suite_names();
    // A multiset, so a test taken by two shards shows up as a duplicate instead of passing
    // unnoticed.
    EXPECT_EQ(ran, std::multiset<std::string>(all.begin(), all.end())) << "total " << total;
  }
}

TEST(KeepShard, PositionsCountInNameOrderAndSurvivorsKeepTheirOrder) {
  // Stored out of order: positions by name are a=0, b=1, c=2, d=3.
  const TestTable table = table_of({"d", "b", "a", "c"});
  EXPECT_EQ(shard_names(keep_shard(table, Shard{2, 0})), (Names{"a", "c"}));
  // Shard 1 takes b and d by name position, but returns them as d, b, the order in which the table
  // stores them.
  EXPECT_EQ(shard_names(keep_shard(table, Shard{2, 1})), (Names{"d", "b"}));
}

TEST(ShardFromEnv, ReadsTheRunnersPairElseBazels) {
  struct Case {
    Vars vars;
    std::optional<Shard> expected;
  };
  // Absent or empty values in both pairs give no shard. A complete KIVTEST_ pair is used ahead of
  // the TEST_ pair, and a leading "+" is accepted in a total.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"KIVTEST_TOTAL_SHARDS", ""}, {"KIVTEST_SHARD_INDEX", ""}}, std::nullopt},
      {{{"KIVTEST_TOTAL_SHARDS", "3"}, {"KIVTEST_SHARD_INDEX", "2"}}, Shard{3, 2}},
      {{{"KIVTEST_TOTAL_SHARDS", "+4"}, {"KIVTEST_SHARD_INDEX", "0"}}, Shard{4, 0}},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}, Shard{3, 1}},
      {{{"KIVTEST_TOTAL_SHARDS", "1"}, {"KIVTEST_SHARD_INDEX", "0"}}, Shard{1, 0}},
      // The runner's complete pair wins; Bazel's is then not even checked.
      {{{"KIVTEST_TOTAL_SHARDS", "2"},
        {"KIVTEST_SHARD_INDEX", "1"},
        {"TEST_TOTAL_SHARDS", "x"},
        {"TEST_SHARD_INDEX", "9"}},
       Shard{2, 1}},
      // Empty values of the runner's pair leave Bazel's in use.
      {{{"KIVTEST_TOTAL_SHARDS", ""},
        {"KIVTEST_SHARD_INDEX", ""},
        {"TEST_TOTAL_SHARDS", "5"},
        {"TEST_SHARD_INDEX", "4"}},
       Shard{5, 4}},
  };
  for (const Case& c : cases) {
    MapEnvironment env(c.vars);
    EXPECT_EQ(shard_from_env(env), c.expected) << testing::PrintToString(c.vars);
  }
}

TEST(ShardFromEnv, InvalidCombinationsAreFatal) {
  struct Case {
    Vars vars;
    std::string message;
  };
  const std::string kiv = "invalid test sharding: KIVTEST_TOTAL_SHARDS=`";
  const std::string bazel = "invalid test sharding: TEST_TOTAL_SHARDS=`";
  // Each message names both variables with their values quoted, then the rule that was broken. The
  // rules are: half a pair, a value that is not a whole number (a word, a minus sign, a leading
  // space, a decimal point), a zero total, or an index not below the total.
  const Case cases[] = {
      {{{"KIVTEST_TOTAL_SHARDS", "3"}},
       kiv + "3`, KIVTEST_SHARD_INDEX=``: both must be set, or neither"},
      {{{"KIVTEST_SHARD_INDEX", "0"}},
       kiv + "`, KIVTEST_SHARD_INDEX=`0`: both must be set, or neither"},
      {{{"KIVTEST_TOTAL_SHARDS", "3"}, {"KIVTEST_SHARD_INDEX", ""}},
       kiv + "3`, KIVTEST_SHARD_INDEX=``: both must be set, or neither"},
      // Half the runner's pair is an error even beside Bazel's complete pair.
      {{{"KIVTEST_SHARD_INDEX", "1"}, {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}},
       kiv + "`, KIVTEST_SHARD_INDEX=`1`: both must be set, or neither"},
      {{{"TEST_TOTAL_SHARDS", "2"}},
       bazel + "2`, TEST_SHARD_INDEX=``: both must be set, or neither"},
      {{{"TEST_SHARD_INDEX", "1"}},
       bazel + "`, TEST_SHARD_INDEX=`1`: both must be set, or neither"},
      {{{"KIVTEST_TOTAL_SHARDS", "two"}, {"KIVTEST_SHARD_INDEX", "0"}},
       kiv + "two`, KIVTEST_SHARD_INDEX=`0`: both must be whole numbers"},
      {{{"KIVTEST_TOTAL_SHARDS", "2"}, {"KIVTEST_SHARD_INDEX", "-1"}},
       kiv + "2`, KIVTEST_SHARD_INDEX=`-1`: both must be whole numbers"},
      {{{"KIVTEST_TOTAL_SHARDS", " 2"}, {"KIVTEST_SHARD_INDEX", "1"}},
       kiv + " 2`, KIVTEST_SHARD_INDEX=`1`: both must be whole numbers"},
      {{{"KIVTEST_TOTAL_SHARDS", "2.0"}, {"KIVTEST_SHARD_INDEX", "1"}},
       kiv + "2.0`, KIVTEST_SHARD_INDEX=`1`: both must be whole numbers"},
      {{{"TEST_TOTAL_SHARDS", "18446744073709551616"}, {"TEST_SHARD_INDEX", "1"}},
       bazel + "18446744073709551616`, TEST_SHARD_INDEX=`1`: both must be whole numbers"},
      {{{"KIVTEST_TOTAL_SHARDS", "0"}, {"KIVTEST_SHARD_INDEX", "0"}},
       kiv + "0`, KIVTEST_SHARD_INDEX=`0`: the total must be at least 1"},
      {{{"KIVTEST_TOTAL_SHARDS", "3"}, {"KIVTEST_SHARD_INDEX", "3"}},
       kiv + "3`, KIVTEST_SHARD_INDEX=`3`: the index must be below the total"},
      {{{"TEST_TOTAL_SHARDS", "1"}, {"TEST_SHARD_INDEX", "7"}},
       bazel + "1`, TEST_SHARD_INDEX=`7`: the index must be below the total"},
  };
  for (const Case& c : cases) {
    MapEnvironment env(c.vars);
    // shard_from_env must throw for every case; reaching ADD_FAILURE means it returned.
    try {
      shard_from_env(env);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.vars);
    } catch (const SettingError& e) {
      // The suite's own pair: one error line.
      EXPECT_EQ(e.what(), c.message);
      // Besides the text, each catch branch checks which pair produced the exception: SettingError
      // only for KIVTEST_ messages, FatalError only for TEST_ ones.
      EXPECT_TRUE(c.message.starts_with(kiv)) << c.message;
    } catch (const FatalError& e) {
      // Bazel's pair keeps the fatal form.
      EXPECT_EQ(e.what(), c.message);
      EXPECT_TRUE(c.message.starts_with(bazel)) << c.message;
    }
  }
}

// Whole runs through the entry, as a CI machine starts them.
class ShardedRun : public ::testing::Test {
 protected:
  // Each run starts with empty sinks and puts the program name first, as argv would, while env_
  // keeps whatever shard() set for the runs that follow.
  int run(std::vector<std::string> args, const TestTable& table) {
    out_ = StringSink();
    err_ = StringSink();
    args.insert(args.begin(), "native_kiv");
    RunContext ctx{out_, err_, env_, std::chrono::seconds(60)};
    return run_tests_main(args, table, ctx);
  }

  void shard(const std::string& index, const std::string& total) {
    env_.set("KIVTEST_SHARD_INDEX", index);
    env_.set("KIVTEST_TOTAL_SHARDS", total);
  }

  // The tests that the console report shows finished, in order.
  Names finished() const {
    Names names;
    std::istringstream text(out_.str());
    for (std::string line; std::getline(text, line);) {
      // "test <name> ... <verdict>"
      constexpr std::string_view kPrefix = "test ";
      const std::size_t dots = line.find(" ... ");
      // Lines without both the "test " prefix and " ... " are skipped; the name is the text
      // between the two.
      if (!line.starts_with(kPrefix) || dots == std::string::npos) continue;
      names.push_back(line.substr(kPrefix.size(), dots - kPrefix.size()));
    }
    return names;
  }

  StringSink out_;
  StringSink err_;
  MapEnvironment env_;
};

TEST_F(ShardedRun, ShardsFollowFiltersSkipAndIgnoredModes) {
  // a..h; c and f are ignored.
  TestTable table = table_of({"a", "b", "c", "d", "e", "f", "g", "h"});
  table[2].desc.ignore = true;
  table[5].desc.ignore = true;
  struct Case {
    std::vector<std::string> args;
    std::string index;
    Names expected;
    std::string summary;
  };
  // With index i of 3, the shard runs positions i, i + 3, and so on of the filtered selection, and
  // "filtered out" here is always 8 minus the tests the shard ran, e.g. 8 - 2 = 6 for shard 2's c
  // and f. With --exact b c e h the selection is b, c, e, h, so shard 1 gets c, still ignored.
  // --ignored selects c and f with their ignore flags cleared, so each one passes.
  const Case cases[] = {
      // Ignored tests take their place in the round and are reported ignored.
      {{}, "0", {"a", "d", "g"}, "3 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out"},
      {{}, "1", {"b", "e", "h"}, "3 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out"},
      {{}, "2", {"c", "f"}, "0 passed; 0 failed; 2 ignored; 0 measured; 6 filtered out"},
      // The round counts the filtered selection: b, d, e, g, h.
      {{"--skip", "a", "--skip", "c", "--skip", "f"},
       "0",
       {"b", "g"},
       "2 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out"},
      {{"--exact", "b", "c", "e", "h"},
       "1",
       {"c"},
       "0 passed; 0 failed; 1 ignored; 0 measured; 7 filtered out"},
      {{"--ignored"}, "0", {"c"}, "1 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out"},
      {{"--ignored"}, "1", {"f"}, "1 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out"},
      {{"--include-ignored"},
       "2",
       {"c", "f"},
       "2 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out"},
      // A shard that is left with nothing passes.
      {{"--exact", "a"}, "1", {}, "0 passed; 0 failed; 0 ignored; 0 measured; 8 filtered out"},
  };
  for (const Case& c : cases) {
    // env_ outlives each run, so every case sets both variables again.
    shard(c.index, "3");
    std::vector<std::string> args = c.args;
    // Every case runs with one test thread, this option pair placed ahead of the case's own
    // arguments.
    args.insert(args.begin(), {"--test-threads", "1"});
    EXPECT_EQ(run(args, table), 0) << out_.str();
    EXPECT_EQ(finished(), c.expected) << testing::PrintToString(c.args) << " shard " << c.index;
    // "test" without the plural matches both "running 1 test" and "running 3 tests"; the count is
    // the shard's, not the whole selection's.
    EXPECT_NE(out_.str().find("\nrunning " + std::to_string(c.expected.size()) + " test"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find(c.summary), std::string::npos) << out_.str();
  }
}

TEST_F(ShardedRun, ShuffleReordersWithinTheShard) {
  const TestTable suite = testing_util::suite_table();
  env_.set("KIVTEST_UNSTABLE", "1");
  shard("1", "2");
  // Shard 1 of 2 of the 22-test suite holds 11 tests; this first run records their order without a
  // shuffle.
  ASSERT_EQ(run({"--test-threads", "1"}, suite), 0);
  const Names in_order = finished();
  ASSERT_EQ(in_order.size(), 11u);

  ASSERT_EQ(run({"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", "7"}, suite),
            0);
  Names expected = in_order;
  // The expected order comes from shuffling the shard's own names with the same seed, so the
  // shuffle happens after sharding and does not change which tests the shard holds.
  shuffle_by_name(expected, 7, [](const std::string& n) -> std::string_view { return n; });
  // Guards against a seed that leaves these names where they are, which would let the final check
  // pass with no shuffle at all.
  ASSERT_NE(expected, in_order);  // the seed does reorder these names
  EXPECT_EQ(finished(), expected);
}

TEST_F(ShardedRun, InvalidShardingStopsBeforeAnyTestButNotAListing) {
  std::atomic<int> started{0};
  TestTable table = table_of({"a", "b"});
  // Each entry's function bumps the counter, so a count of zero shows that no test body ran.
  for (TestEntry& e : table) e.fn = [&started] { ++started; };
  shard("2", "2");
  // Index 2 of total 2 is out of range, so the run exits with 101 and writes nothing to standard
  // output.
  EXPECT_EQ(run({}, table), 101);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(out_.str(), "");
  // One error line, not the fatal form.
  EXPECT_EQ(err_.str(),
            "error: invalid test sharding: KIVTEST_TOTAL_SHARDS=`2`, "
            "KIVTEST_SHARD_INDEX=`2`: the index must be below the total\n");

  // Discovery needs the whole list, whatever the shard.
  EXPECT_EQ(run({"--list"}, table), 0);
  // The invalid shard is still set in env_, yet the listing prints both tests and returns 0.
  EXPECT_EQ(out_.str(), "a: test\nb: test\n\n2 tests, 0 benchmarks\n");
  // A valid shard changes the listing no more than the invalid one did.
  shard("0", "2");
  EXPECT_EQ(run({"--list"}, table), 0);
  EXPECT_EQ(out_.str(), "a: test\nb: test\n\n2 tests, 0 benchmarks\n");
}

}  // namespace
}  // namespace runner
