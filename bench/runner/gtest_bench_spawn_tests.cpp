// The GoogleTest counterpart of runner_bench_spawn_tests: 500 tests that each
// start /bin/true and drain its output, one after another.
#include <gtest/gtest.h>

#include "bench/runner/spawn_true.hpp"

class SpawnTrue : public ::testing::TestWithParam<int> {};

TEST_P(SpawnTrue, ExitsWithZero) { EXPECT_EQ(runner_bench::run_true_and_drain(), 0); }

INSTANTIATE_TEST_SUITE_P(Many, SpawnTrue, ::testing::Range(0, 500));
