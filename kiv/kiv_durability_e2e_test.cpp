// End-to-end tests of what survives a crash or a bad file: data is synced to
// disk before it is published and before the sender is told it was sent, and a
// message file that cannot be read is set aside once instead of being warned
// about on every drain. A shim (kiv/test_shims/sync_log_shim.cpp) records the
// fsync and rename calls.
#include <sstream>

#include "kiv/test_shims/shim_env.hpp"
#include "kiv/test_support/kiv_fixture.hpp"

namespace kiv::testing {
namespace {

// Text before the last '/'; with no '/' at all, substr(0, npos) returns the whole path.
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Lines of `text` that hold `part`.
std::size_t lines_with(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  std::istringstream lines(text);
  // The comparison adds 1 for each line that holds `part` and 0 otherwise.
  for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos;
  return n;
}

// One line of the shim's log: the call, its path and, for a rename, the destination; on an fsync
// line `to` stays empty because the third read fails.
struct Call {
  std::string what;
  std::string path;
  std::string to;
};

class KivDurability : public KivTest {
 protected:
  // Runs kiv with every fsync and rename recorded; returns the calls.
  std::vector<Call> traced(std::vector<std::string> args, std::string_view input = {}) {
    // The log is removed first so calls from an earlier run in the same test are not counted
    // again.
    const std::string log = root_.path() + "/sync.log";
    ::unlink(log.c_str());
    const auto r = run_built_kiv(
        argv(std::move(args)),
        with_shim(env(std::nullopt), KIV_SHIM_SYNC_LOG, {"KIV_SHIM_SYNC_LOG=" + log}), input);
    // A failed run still returns whatever calls it logged, so the exit code is checked here for
    // every caller.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<Call> calls;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Call call;
      words >> call.what >> call.path >> call.to;
      calls.push_back(call);
    }
    return calls;
  }

  // Every rename publishes a file that was synced before it, and the
  // directory it lands in is synced after it.
  static void expect_synced_around_renames(const std::vector<Call>& calls, const char* what) {
    std::size_t renames = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].what != "rename") continue;
      ++renames;
      bool file_synced = false;
      // Only calls before the rename count, so a sync done after publishing does not pass.
      for (std::size_t j = 0; j < i; ++j) {
        file_synced = file_synced || (calls[j].what == "fsync" && calls[j].path == calls[i].path);
      }
      bool dir_synced = false;
      // Only calls after the rename count, since syncing the directory earlier would not make the
      // new entry durable.
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        dir_synced =
            dir_synced || (calls[j].what == "fsync" && calls[j].path == parent_of(calls[i].to));
      }
      EXPECT_TRUE(file_synced) << what << ": " << calls[i].path << " published unsynced";
      EXPECT_TRUE(dir_synced) << what << ": directory of " << calls[i].to << " never synced";
    }
    // A trace with no renames at all fails, so the per-rename checks cannot pass vacuously.
    EXPECT_GT(renames, 0u) << what;
  }

  // Unlike the rename check, any fsync of `path`, at any position in the trace, is enough here.
  static bool synced(const std::vector<Call>& calls, const std::string& path) {
    for (const auto& call : calls) {
      if (call.what == "fsync" && call.path == path) return true;
    }
    return false;
  }
};

TEST_F(KivDurability, MessagesAndRecordsReachTheDiskBeforeTheyArePublished) {
  const auto setup = traced({"setup", "durable"});
  expect_synced_around_renames(setup, "setup");
  // Setup adds the perch to the kivery directory, so that directory must be synced too.
  EXPECT_TRUE(synced(setup, qel() + "/kivery")) << "the new perch's entry is synced";
  EXPECT_TRUE(synced(setup, perch("durable"))) << "ready and inbox entries are synced";

  const auto deliver = traced({"deliver", "durable", "sender"}, "kept\n");
  expect_synced_around_renames(deliver, "deliver");

  expect_synced_around_renames(traced({"live", "signoff", "durable"}), "signoff");
  // Reboot only restores the ready marker, so its trace is checked for the perch directory sync
  // alone.
  EXPECT_TRUE(synced(traced({"reboot", "durable"}), perch("durable"))) << "ready marker synced";
}

TEST_F(KivDurability, AnUndecodableMessageIsSetAsideOnceWithOneWarning) {
  // Both names have the shape of inbox message files, so a poll tries to read them; one is empty
  // and the other lacks the sender line.
  const std::string empty = "00000000000000000001-0000000001-0000000001.msg";
  const std::string headless = "00000000000000000002-0000000001-0000000001.msg";
  ASSERT_EQ(kiv({"setup", "reader"}).exit_code, 0);
  write_file(inbox("reader") + "/" + empty, "");
  write_file(inbox("reader") + "/" + headless, "no sender line here");

  auto poll = start({"poll", "reader"});
  // Sends wait for LISTENING so each one reaches a running poll and starts a drain of its own.
  ASSERT_TRUE(poll->wait_for_stderr("LISTENING:reader", kGuard));
  // Three drains follow, so a bad file that was not set aside would be warned about once per
  // drain, not once in all.
  for (int i = 0; i < 3; ++i) {
    const std::string body = "good-" + std::to_string(i);
    ASSERT_EQ(kiv({"send", "reader", "pal"}, body).exit_code, 0);
    ASSERT_TRUE(poll->wait_for_stdout(body + "\n__REPLY_TO__:pal\n", kGuard)) << body;
  }
  ASSERT_EQ(kiv({"stop", "reader"}).exit_code, 0);
  const auto r = poll->finish(kGuard);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "good-0\n__REPLY_TO__:pal\ngood-1\n__REPLY_TO__:pal\ngood-2\n__REPLY_TO__:pal\n");
  for (const auto& name : {empty, headless}) {
    EXPECT_EQ(lines_with(r.err, name), 1u) << "one warning naming " << name << ":\n" << r.err;
  }
  // Exactly two warnings in all: one per bad file and none for the good messages.
  EXPECT_EQ(lines_with(r.err, "warning"), 2u) << r.err;
}

TEST_F(KivDurability, ASetAsideMessageKeepsItsBytesAndLaterPollsAreQuiet) {
  const std::string bad = "00000000000000000001-0000000001-0000000001.msg";
  ASSERT_EQ(kiv({"setup", "keeper"}).exit_code, 0);
  write_file(inbox("keeper") + "/" + bad, "garbage without a header");
  ASSERT_EQ(kiv({"send", "keeper", "pal"}, "one").exit_code, 0);
  const auto first = kiv({"poll", "keeper", "--once"});
  EXPECT_EQ(first.out, "one\n__REPLY_TO__:pal\n");
  EXPECT_EQ(lines_with(first.err, bad), 1u) << first.err;
  // Setting aside renames with a .bad suffix and leaves the contents untouched.
  EXPECT_EQ(read_file(inbox("keeper") + "/" + bad + ".bad"), "garbage without a header");
  // The good message was taken, so only the renamed file remains in the inbox.
  EXPECT_EQ(waiting("keeper"), std::vector<std::string>{bad + ".bad"});

  ASSERT_EQ(kiv({"send", "keeper", "pal"}, "two").exit_code, 0);
  const auto second = kiv({"poll", "keeper", "--once"});
  EXPECT_EQ(second.out, "two\n__REPLY_TO__:pal\n");
  // The .bad file is no longer read as a message, so a second poll stays quiet.
  EXPECT_EQ(second.err.find("warning"), std::string::npos) << second.err;
}

}  // namespace
}  // namespace kiv::testing
