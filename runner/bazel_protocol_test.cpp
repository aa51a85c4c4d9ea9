// Bazel's test protocol, through the entry as Bazel starts a test: its filter
// and fail-fast variables.

#include <gtest/gtest.h>

#include <atomic>

#include "runner/base/test_failure.hpp"
#include "runner/entry.hpp"
#include "runner/test_support/sample_table.hpp"

namespace runner {
namespace {

using testing_util::make_entry;

class BazelProtocol : public ::testing::Test {
 protected:
  int run(std::vector<std::string> args) {
    out_ = StringSink();
    err_ = StringSink();
    args.insert(args.begin(), "native_kiv");
    RunContext ctx{out_, err_, env_, std::chrono::seconds(60)};
    return run_tests_main(args, table_, ctx);
  }

  TestTable table_ = {make_entry("alpha"), make_entry("alpha_beta"), make_entry("gamma")};
  StringSink out_;
  StringSink err_;
  MapEnvironment env_;
};

TEST_F(BazelProtocol, TestFilterActsAsTheOneFilterForRunsAndListings) {
  env_.set("TESTBRIDGE_TEST_ONLY", "alpha");
  EXPECT_EQ(run({"--list"}), 0);
  EXPECT_EQ(out_.str(), "alpha: test\nalpha_beta: test\n\n2 tests, 0 benchmarks\n");

  EXPECT_EQ(run({"--test-threads", "1"}), 0);
  EXPECT_NE(out_.str().find("\nrunning 2 tests\ntest alpha ... ok\ntest alpha_beta ... ok\n"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("; 1 filtered out;"), std::string::npos) << out_.str();

  // --exact governs it like a filter given on the command line; --skip is
  // no filter, so it does not set Bazel's aside.
  EXPECT_EQ(run({"--list", "--exact", "--skip", "gamma"}), 0);
  EXPECT_EQ(out_.str(), "alpha: test\n\n1 test, 0 benchmarks\n");

  // A filter on the command line wins.
  EXPECT_EQ(run({"--list", "gamma"}), 0);
  EXPECT_EQ(out_.str(), "gamma: test\n\n1 test, 0 benchmarks\n");
}

TEST_F(BazelProtocol, FailFastWithoutUnstableOptions) {
  std::atomic<int> started{0};
  table_[0].fn = [&started] {
    ++started;
    fail("alpha broke");
  };
  table_[1].fn = [&started] { ++started; };
  table_[2].fn = [&started] { ++started; };
  env_.set("TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1");
  EXPECT_EQ(run({"--test-threads", "1"}), 101);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(err_.str(), "");
  EXPECT_NE(out_.str().find("test alpha ... FAILED\n"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("alpha_beta"), std::string::npos) << out_.str();

  env_.set("TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0");
  started = 0;
  EXPECT_EQ(run({"--test-threads", "1"}), 101);
  EXPECT_EQ(started, 3);
}

}  // namespace
}  // namespace runner
