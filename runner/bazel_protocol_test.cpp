// Bazel's test protocol, through the entry as Bazel starts a test: its filter
// and fail-fast variables, the shard status file and the premature-exit file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runner/base/test_failure.hpp"
#include "runner/entry.hpp"
#include "runner/test_support/sample_table.hpp"
#include "test_support/temp_dir.hpp"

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
  test_support::TempDir dir_;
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

TEST_F(BazelProtocol, ShardStatusFileIsTouchedWhenARunStarts) {
  const std::filesystem::path status = dir_.path() / "shard_status";
  env_.set("TEST_SHARD_STATUS_FILE", status.string());
  EXPECT_EQ(run({"--list"}), 0);
  EXPECT_FALSE(std::filesystem::exists(status));  // a listing is no run
  // Touched even when this machine's shard holds no test.
  env_.set("TEST_TOTAL_SHARDS", "7");
  env_.set("TEST_SHARD_INDEX", "6");
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(std::filesystem::exists(status));
  EXPECT_NE(out_.str().find("\nrunning 0 tests\n"), std::string::npos) << out_.str();

  // A file that cannot be made stops the run before any test and report.
  std::atomic<int> started{0};
  for (TestEntry& e : table_) e.fn = [&started] { ++started; };
  env_.set("TEST_TOTAL_SHARDS", "1");
  env_.set("TEST_SHARD_INDEX", "0");
  const std::filesystem::path missing = dir_.path() / "no_such_dir" / "shard_status";
  env_.set("TEST_SHARD_STATUS_FILE", missing.string());
  EXPECT_EQ(run({}), 101);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("cannot touch TEST_SHARD_STATUS_FILE `" + missing.string() +
                            "`: No such file or directory (os error 2)"),
            std::string::npos)
      << err_.str();
}

TEST_F(BazelProtocol, PrematureExitFileLastsWhileTheRunnerRuns) {
  const std::filesystem::path premature = dir_.path() / "premature";
  env_.set("TEST_PREMATURE_EXIT_FILE", premature.string());
  std::atomic<bool> seen_during_run{false};
  table_[0].fn = [&] { seen_during_run = std::filesystem::exists(premature); };
  EXPECT_EQ(run({"--test-threads", "1"}), 0);
  EXPECT_TRUE(seen_during_run);
  EXPECT_FALSE(std::filesystem::exists(premature));

  // A failing run and a run cut short by fail-fast end normally too.
  table_[1].fn = [] { fail("alpha_beta broke"); };
  EXPECT_EQ(run({"--test-threads", "1"}), 101);
  EXPECT_FALSE(std::filesystem::exists(premature));
  env_.set("TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1");
  EXPECT_EQ(run({"--test-threads", "1"}), 101);
  EXPECT_FALSE(std::filesystem::exists(premature));

  const std::filesystem::path missing = dir_.path() / "no_such_dir" / "premature";
  env_.set("TEST_PREMATURE_EXIT_FILE", missing.string());
  EXPECT_EQ(run({}), 101);
  EXPECT_NE(err_.str().find("cannot create TEST_PREMATURE_EXIT_FILE `" + missing.string() + "`"),
            std::string::npos)
      << err_.str();
}

// The run removes only the premature-exit file it made, and only while it
// is still that file; nothing that is no regular file is opened for writing.
TEST_F(BazelProtocol, ProtocolFilesThatTheRunDidNotMakeStayAsTheyAre) {
  namespace fs = std::filesystem;
  const fs::path premature = dir_.path() / "premature";
  env_.set("TEST_PREMATURE_EXIT_FILE", premature.string());

  // There before the run: touched, not removed.
  { std::ofstream(premature) << "before"; }
  EXPECT_EQ(run({"--test-threads", "1"}), 0);
  ASSERT_TRUE(fs::is_regular_file(premature));
  EXPECT_EQ(fs::file_size(premature), 6u);
  fs::remove(premature);

  // Replaced by another file while the run runs (made before the first is
  // gone, so that it cannot take the first one's inode): that file stays.
  table_[0].fn = [&] {
    const fs::path other = premature.string() + ".other";
    std::ofstream(other) << "someone else's";
    fs::rename(other, premature);
  };
  EXPECT_EQ(run({"--test-threads", "1"}), 0);
  EXPECT_TRUE(fs::is_regular_file(premature));
  fs::remove(premature);

  // Made a FIFO while the run runs: the FIFO stays.
  table_[0].fn = [&] {
    fs::remove(premature);
    ASSERT_EQ(::mkfifo(premature.c_str(), 0600), 0);
  };
  EXPECT_EQ(run({"--test-threads", "1"}), 0);
  EXPECT_TRUE(fs::is_fifo(premature));
  table_[0].fn = [] {};

  // FIFOs named as both files from the start (no reader: opening one for
  // writing would wait forever): left as they are, and the run goes on.
  const fs::path status = dir_.path() / "status";
  ASSERT_EQ(::mkfifo(status.c_str(), 0600), 0);
  env_.set("TEST_SHARD_STATUS_FILE", status.string());
  EXPECT_EQ(run({"--test-threads", "1"}), 0) << err_.str();
  EXPECT_TRUE(fs::is_fifo(premature));
  EXPECT_TRUE(fs::is_fifo(status));
}

TEST_F(BazelProtocol, PrematureExitFileStaysWhenTheRunnerDies) {
  const std::filesystem::path premature = dir_.path() / "premature";
  env_.set("TEST_PREMATURE_EXIT_FILE", premature.string());
  table_[1].fn = [] { std::_Exit(3); };
  EXPECT_EXIT(run({"--test-threads", "1"}), testing::ExitedWithCode(3), "");
  EXPECT_TRUE(std::filesystem::exists(premature));

  std::filesystem::remove(premature);
  table_[1].fn = [] { std::raise(SIGKILL); };
  EXPECT_EXIT(run({"--test-threads", "1"}), testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(std::filesystem::exists(premature));
}

}  // namespace
}  // namespace runner
