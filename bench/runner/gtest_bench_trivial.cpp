// The GoogleTest counterpart of runner_bench_trivial: 10,000 trivial tests.
#include <gtest/gtest.h>

class Trivial : public ::testing::TestWithParam<int> {};

TEST_P(Trivial, Passes) {}

INSTANTIATE_TEST_SUITE_P(Many, Trivial, ::testing::Range(0, 10000));
