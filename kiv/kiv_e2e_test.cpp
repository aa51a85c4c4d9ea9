// End-to-end tests of every command except poll: the built binary is run in
// a temporary home and judged by exit code, markers and files.
#include <gtest/gtest.h>

#include "kiv/perch_record.hpp"
#include "kiv/test_shims/shim_env.hpp"
#include "kiv/test_support/kiv_fixture.hpp"

namespace kiv::testing {
namespace {

// A listener record as a fake perch would hold it, with a session id that session-resume and
// psyche-download can match.
constexpr const char* kNormalRecord =
    R"({"kiv_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"listener"})";
// Same session, but a worker both by its -w1 suffix and by its working state.
constexpr const char* kWorkerRecord =
    R"({"kiv_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"working"})";

using KivCommands = KivTest;

// With no perches, list prints nothing on stdout and must not create the qel directory just by
// looking.
TEST_F(KivCommands, ListWithoutPerchesSaysNoKivsOnStderrOnly) {
  const auto r = kiv({"list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "No kivs.")) << r.err;
  EXPECT_FALSE(path_exists(qel())) << "listing creates nothing";
}

TEST_F(KivCommands, SetupCreatesAPrivatePerchWithRecordAndListShowsIt) {
  // The third argument is the session id, which setup stores in the record.
  const auto r = kiv({"setup", "testid"}, {}, "sess-1");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "READY:testid")) << r.err;
  EXPECT_TRUE(path_exists(perch("testid") + "/ready"));
  // Perch directory, inbox and record are readable by the owner only.
  EXPECT_EQ(mode_of(inbox("testid")), 0700);
  EXPECT_EQ(mode_of(perch("testid")), 0700);
  EXPECT_EQ(mode_of(perch("testid") + "/info.json"), 0600);

  const std::string text = read_file(perch("testid") + "/info.json");
  const auto record = parse_record(text);
  ASSERT_TRUE(record.is_ok()) << text;
  EXPECT_EQ(record.value->kiv_id, "testid");
  EXPECT_EQ(record.value->session_id, "sess-1");
  EXPECT_EQ(record.value->state, "listener");
  EXPECT_EQ(record.value->mode, "listen");
  EXPECT_GT(record.value->pid, 0);
  // Twenty characters, the same length as the fixture records' UTC timestamps.
  EXPECT_EQ(record.value->started.size(), 20u) << record.value->started;
  // The record is written as one compact line, with no trailing newline either.
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one compact line";

  const auto listed = kiv({"list"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_TRUE(contains(listed.out, "testid")) << listed.out;
  EXPECT_FALSE(contains(listed.err, "No kivs.")) << listed.err;
}

TEST_F(KivCommands, SetupAgainKeepsWaitingMessages) {
  ASSERT_EQ(kiv({"setup", "keep"}).exit_code, 0);
  ASSERT_EQ(kiv({"deliver", "keep", "someone"}, "first\n").exit_code, 0);
  ASSERT_EQ(kiv({"setup", "keep"}).exit_code, 0);
  // A second setup of an existing perch must not clear its inbox.
  EXPECT_EQ(waiting("keep").size(), 1u);
}

TEST_F(KivCommands, StopRemovesPerchesAndReportsAlsoWithoutOne) {
  ASSERT_EQ(kiv({"setup", "a"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "b"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "c"}).exit_code, 0);

  auto r = kiv({"stop", "a"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "STOPPED:a")) << r.err;
  EXPECT_FALSE(path_exists(perch("a")));

  // Stopping an id with no perch still reports STOPPED and exits 0.
  r = kiv({"stop", "nosuchid"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "STOPPED:nosuchid")) << r.err;

  r = kiv({"stop", "--all"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "STOPPED:all")) << r.err;
  EXPECT_TRUE(contains(r.err, "STOPPED:b") && contains(r.err, "STOPPED:c")) << r.err;
  // The kivery directory itself stays, empty.
  EXPECT_EQ(list_dir(qel() + "/kivery"), std::vector<std::string>{}) << "nothing left behind";
}

TEST_F(KivCommands, StopThatCannotRemoveNamesEachFailureAndNeverClaimsAll) {
  ASSERT_EQ(kiv({"setup", "a"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "b"}).exit_code, 0);
  // The shim makes removals fail as on a read-only file system.
  const auto read_only = with_shim(env(std::nullopt), KIV_SHIM_READ_ONLY);

  auto r = run_built_kiv(argv({"stop", "--all"}), read_only, {});
  // A failed removal gives exit 1 and no STOPPED line at all, not even for --all, and each perch
  // that stays is named with the errno text.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(contains(r.err, "STOPPED:")) << r.err;
  EXPECT_TRUE(contains(r.err, "kiv: cannot remove perch a: Read-only file system")) << r.err;
  EXPECT_TRUE(contains(r.err, "kiv: cannot remove perch b: Read-only file system")) << r.err;

  r = run_built_kiv(argv({"stop", "a"}), read_only, {});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(contains(r.err, "STOPPED:")) << r.err;
  // Both perches are still there after both failing stops.
  EXPECT_EQ(list_dir(qel() + "/kivery"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(KivCommands, EmptyHomeSessionCommandsSucceed) {
  for (const char* command : {"cleanup-session", "session-resume", "list"}) {
    EXPECT_EQ(kiv({command}).exit_code, 0) << command;
    // Each command runs once without a session and once with one that matches nothing; both must
    // succeed on an empty home.
    EXPECT_EQ(kiv({command}, {}, "some-session").exit_code, 0) << command;
  }
  EXPECT_EQ(kiv({"stop", "--all"}).exit_code, 0);
}

TEST_F(KivCommands, SessionResumeNamesNormalPerchesButNoWorkers) {
  write_fake_perch("testbird", kNormalRecord);
  write_fake_perch("testbird-w1", kWorkerRecord);
  // A worker by name alone and one by state alone.
  write_fake_perch("named-w7", R"({"kiv_id":"named-w7","state":"listener"})");
  write_fake_perch("busy", R"({"kiv_id":"busy","state":"working"})");
  const auto r = kiv({"session-resume"});
  EXPECT_EQ(r.exit_code, 0);
  // Only the normal perch is named, one per line.
  EXPECT_EQ(r.out, "testbird\n");
}

TEST_F(KivCommands, CleanupSessionRemovesOnlyTheCurrentSessionsPerches) {
  ASSERT_EQ(kiv({"setup", "mine"}, {}, "s-mine").exit_code, 0);
  ASSERT_EQ(kiv({"setup", "mine-w1"}, {}, "s-mine").exit_code, 0);
  ASSERT_EQ(kiv({"setup", "theirs"}, {}, "s-theirs").exit_code, 0);
  const auto without = kiv({"cleanup-session"});
  EXPECT_EQ(without.exit_code, 0);
  // Without a session id, cleanup-session touches nothing.
  EXPECT_TRUE(path_exists(perch("mine"))) << "no session, nothing removed";

  const auto r = kiv({"cleanup-session"}, {}, "s-mine");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(path_exists(perch("mine")));
  // The worker perch of the same session goes too, while the other session's perch stays.
  EXPECT_FALSE(path_exists(perch("mine-w1")));
  EXPECT_TRUE(path_exists(perch("theirs")));
}

TEST_F(KivCommands, DeliverStoresBodyAndSenderInOneInboxFile) {
  ASSERT_EQ(kiv({"setup", "recvr"}).exit_code, 0);
  const auto r = kiv({"deliver", "recvr", "senderid"}, "hello world\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "SENT:recvr")) << r.err;
  const auto files = waiting("recvr");
  ASSERT_EQ(files.size(), 1u);
  // One file holds a "from <sender>" line, then the body exactly as given on stdin.
  EXPECT_EQ(read_file(inbox("recvr") + "/" + files[0]), "from senderid\nhello world\n");
  EXPECT_EQ(mode_of(inbox("recvr") + "/" + files[0]), 0600);
}

TEST_F(KivCommands, SendAndDeliverToAMissingPerchFailWithNoPerch) {
  for (const char* command : {"deliver", "send", "reply"}) {
    const auto r = kiv({command, "nosuchid", "fromid"}, "msg\n");
    EXPECT_EQ(r.exit_code, 1) << command;
    EXPECT_TRUE(contains(r.err, "NO_PERCH:nosuchid")) << command << ": " << r.err;
    // A failed send must not create the missing perch as a side effect.
    EXPECT_FALSE(path_exists(perch("nosuchid"))) << command;
  }
}

TEST_F(KivCommands, ReplyDeliversToTheOriginalSender) {
  ASSERT_EQ(kiv({"setup", "replier"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "target"}).exit_code, 0);
  ASSERT_EQ(kiv({"deliver", "replier", "target"}, "original message\n").exit_code, 0);
  // Argument order is target, then the replier as sender.
  const auto r = kiv({"reply", "target", "replier"}, "reply body\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.err, "REPLIED:target")) << r.err;
  const auto files = waiting("target");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_file(inbox("target") + "/" + files[0]), "from replier\nreply body\n");
}

TEST_F(KivCommands, OwnPerchIsResolvedFromTheSession) {
  ASSERT_EQ(kiv({"setup", "me"}, {}, "s-me").exit_code, 0);
  ASSERT_EQ(kiv({"setup", "you"}, {}, "s-you").exit_code, 0);
  // With no sender argument, the sender is the perch whose record holds session s-me.
  auto r = kiv({"send", "you"}, "hi\n", "s-me");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = kiv({"deliver", "you"}, "hi again\n", "s-me");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = kiv({"reply", "me"}, "back\n", "s-you");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(waiting("you").size(), 2u);
  // Index 0 holds the first send, so waiting lists messages in the order they were sent.
  EXPECT_EQ(read_file(inbox("you") + "/" + waiting("you")[0]), "from me\nhi\n");
  ASSERT_EQ(waiting("me").size(), 1u);
  EXPECT_EQ(read_file(inbox("me") + "/" + waiting("me")[0]), "from you\nback\n");
}

TEST_F(KivCommands, UnresolvableOwnPerchIsExitOneWithoutUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  ASSERT_EQ(kiv({"setup", "targetid"}).exit_code, 0);
  // Each command needs the caller's own perch, which neither no session nor the unmatched session
  // x can resolve.
  const Case cases[] = {
      {{"deliver", "targetid"}, "test message\n"},
      {{"send", "sometarget"}, "send body\n"},
      {{"send", "targetid", "--deferred"}, "x"},
      {{"reply", "sometarget"}, "reply body\n"},
      {{"reboot"}, ""},
      {{"poll"}, ""},
      {{"live", "psyche-download"}, ""},
      {{"live", "signoff", "true"}, ""},
      {{"live", "signoff", "false"}, ""},
      {{"live", "signoff"}, ""},
      {{"live", "commune", "hello"}, "world"},
      {{"live", "commune"}, "world"},
  };
  for (const auto& c : cases) {
    for (const auto& session : {std::optional<std::string>{}, std::optional<std::string>{"x"}}) {
      const auto r = kiv(c.args, c.input, session);
      // Label for failure messages: the command and its first argument, if any.
      const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
      EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
      EXPECT_TRUE(contains(r.err, "Could not determine your perch")) << what << ": " << r.err;
      // This is a resolution failure, not a usage error, so exit 1 and no usage text.
      EXPECT_FALSE(contains(r.err, "Usage:") || contains(r.err, "usage:")) << what << r.err;
    }
  }
  const auto deliver = kiv({"deliver", "targetid"}, "test message\n");
  // A deliver with only a target points the user to kiv send.
  EXPECT_TRUE(contains(deliver.err, "kiv send")) << deliver.err;
  EXPECT_TRUE(waiting("targetid").empty()) << "nothing delivered under a guessed name";
}

TEST_F(KivCommands, InvalidIdsAreUsageErrorsAndTouchNothingOutsideTheHome) {
  // Covers path escapes, a leading '.' or '-', the empty id, 65 characters, a space and a newline.
  const std::string bad_ids[] = {"../escape", "..",       ".hidden", "a/b", "/tmp/abs",
                                 "",          "-x",       "-",       "-w1", std::string(65, 'x'),
                                 "sp ace",    "new\nline"};
  for (const auto& bad : bad_ids) {
    const std::vector<std::vector<std::string>> commands = {
        {"setup", bad},           {"stop", bad},
        {"deliver", bad, "from"}, {"deliver", "target", bad},
        {"send", bad, "from"},    {"reply", bad, "me"},
        {"reply", "to", bad},     {"poll", bad, "--setup", "--once"},
        {"reboot", bad},          {"live", "psyche-download", bad},
        {"live", "signoff", bad},
    };
    // Setup of target runs again on each pass; as shown above, that keeps its state.
    ASSERT_EQ(kiv({"setup", "target"}).exit_code, 0);
    for (const auto& args : commands) {
      const auto r = kiv(args, "body");
      // An invalid id is a usage error, exit 2, on whichever argument it appears in.
      EXPECT_EQ(r.exit_code, 2) << args[0] << " '" << bad << "': " << r.err;
      EXPECT_TRUE(contains(r.err, "invalid")) << args[0] << ": " << r.err;
    }
    // Nothing was created beside the home directory, so no path left the temporary root.
    EXPECT_EQ(list_dir(root_.path()), std::vector<std::string>{"home"}) << bad;
    EXPECT_EQ(list_dir(qel() + "/kivery"), std::vector<std::string>{"target"}) << bad;
    EXPECT_TRUE(waiting("target").empty()) << bad;
  }
}

// A word that looks like an option is never taken as an id: each command
// refuses it with exit 2 and makes nothing; only `stop --all` and
// `<command> --help` mean something.
TEST_F(KivCommands, WordsThatLookLikeOptionsAreNeverIds) {
  ASSERT_EQ(kiv({"setup", "target"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "me"}, {}, "s-me").exit_code, 0);
  // Each word starts with '-' and so could be read as an option; -h1 and --help-me are near the
  // help flags without being them.
  for (const std::string word : {"--all", "--", "--help-me", "-x", "-h1"}) {
    const std::vector<std::vector<std::string>> commands = {
        {"setup", word},
        {"setup", word, "target"},
        {"stop", word},
        {"stop", "target", word},
        {"deliver", word, "me"},
        {"deliver", "target", word},
        {"send", word, "me"},
        {"send", "target", word, "--deferred"},
        {"reply", word, "me"},
        {"reply", "target", word},
        {"poll", word, "--setup", "--once"},
        {"reboot", word},
        {"live", "psyche-download", word},
        {"live", "signoff", word},
        {"live", "signoff", "true", word},
    };
    for (const auto& args : commands) {
      // Only stop --all is skipped, since it is the one pairing with a meaning.
      if (args == std::vector<std::string>{"stop", "--all"}) continue;  // the one meaning
      // The s-me session resolves an own perch, so only the word itself can cause the refusal.
      const auto r = kiv(args, "body", "s-me");
      EXPECT_EQ(r.exit_code, 2) << args[0] << " '" << word << "': " << r.err;
      // rfind(…, 0) is 0 only when stderr starts with "kiv: ".
      EXPECT_EQ(r.err.rfind("kiv: ", 0), 0u) << args[0] << " '" << word << "': " << r.err;
      EXPECT_EQ(r.out, "") << args[0] << " '" << word << "'";
    }
    EXPECT_EQ(list_dir(qel() + "/kivery"), (std::vector<std::string>{"me", "target"})) << word;
    EXPECT_TRUE(waiting("target").empty()) << word;
    // Target still has its ready marker, so no refused stop or setup touched it.
    EXPECT_TRUE(path_exists(perch("target") + "/ready")) << word;
  }
  for (const char* command : {"setup", "stop", "deliver", "poll", "reboot", "live"}) {
    for (const char* help : {"--help", "-h"}) {
      // The help flags right after a command print the same text as kiv help, on stdout, with exit
      // 0.
      const auto r = kiv({command, help});
      EXPECT_EQ(r.exit_code, 0) << command << " " << help << ": " << r.err;
      EXPECT_EQ(r.out, kiv({"help"}).out) << command << " " << help;
      EXPECT_EQ(r.err, "") << command << " " << help;
    }
  }
  EXPECT_EQ(list_dir(qel() + "/kivery"), (std::vector<std::string>{"me", "target"}));
  const std::string help = kiv({"help"}).out;
  // The help text states the rule that these option-like words break.
  EXPECT_TRUE(contains(help, "does not start with '.' or '-'")) << help;
}

TEST_F(KivCommands, UsageErrorsAndHelp) {
  const std::vector<std::vector<std::string>> usage_errors = {
      {},
      {"bogus"},
      {"setup"},
      {"setup", "a", "b"},
      {"deliver"},
      {"send", "a", "b", "c"},
      {"send", "a", "b", "--later"},
      {"stop"},
      {"live"},
      {"live", "dance"},
      {"poll", "a", "--forever"},
      {"list", "extra"},
  };
  for (const auto& args : usage_errors) {
    const auto r = kiv(args);
    // A usage error is exit 2 with a "kiv: " prefix and the usage on stderr.
    EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.err.rfind("kiv: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "Usage: kiv")) << r.err;
  }
  for (const char* help : {"--help", "help"}) {
    const auto r = kiv({help});
    EXPECT_EQ(r.exit_code, 0);
    // Asked-for help goes to stdout, exit 0, and starts with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: kiv", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  // The help states the contract the suite relies on, and the tool keeps it.
  const std::string help = kiv({"--help"}).out;
  // Each promise quoted from the help is checked against the behaviour just below it.
  EXPECT_TRUE(contains(help, "\"No kivs.\" goes to stderr")) << help;
  EXPECT_TRUE(contains(help, "also one that has no perch (exit 0)")) << help;
  const auto listed = kiv({"list"});
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(contains(listed.err, "No kivs.")) << listed.err;
  const auto stopped = kiv({"stop", "nosuchid"});
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_TRUE(contains(stopped.err, "STOPPED:nosuchid")) << stopped.err;
}

TEST_F(KivCommands, RebootBringsASignedOffPerchBackIntoTheSession) {
  ASSERT_EQ(kiv({"setup", "me"}, {}, "old-session").exit_code, 0);
  auto r = kiv({"live", "signoff", "me"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "SIGNED_OFF:me")) << r.err;
  // Signoff removes the ready marker but keeps the perch, with its state set to signed-off.
  EXPECT_FALSE(path_exists(perch("me") + "/ready"));
  EXPECT_EQ(parse_record(read_file(perch("me") + "/info.json")).value->state, "signed-off");
  // A signed-off perch is still named by session-resume.
  EXPECT_EQ(kiv({"session-resume"}).out, "me\n") << "a signed-off perch can be resumed";

  // Reboot restores the ready marker and moves the record to the caller's new session.
  r = kiv({"reboot", "me"}, {}, "new-session");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(path_exists(perch("me") + "/ready"));
  const auto record = parse_record(read_file(perch("me") + "/info.json"));
  EXPECT_EQ(record.value->state, "listener");
  EXPECT_EQ(record.value->session_id, "new-session");
  // With no id, reboot finds the perch through the session just recorded.
  EXPECT_EQ(kiv({"reboot"}, {}, "new-session").exit_code, 0) << "resolved from the session";
  // Rebooting an id with no perch fails with exit 1.
  EXPECT_EQ(kiv({"reboot", "ghost"}).exit_code, 1);
}

TEST_F(KivCommands, SignoffTrueRemovesThePerch) {
  ASSERT_EQ(kiv({"setup", "me"}, {}, "s").exit_code, 0);
  // True means the perch is removed outright, here resolved from session s.
  const auto r = kiv({"live", "signoff", "true"}, {}, "s");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(path_exists(perch("me")));
}

TEST_F(KivCommands, CommuneSendsToEveryOtherPerch) {
  ASSERT_EQ(kiv({"setup", "communer"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "p1"}).exit_code, 0);
  ASSERT_EQ(kiv({"setup", "p2"}).exit_code, 0);
  const auto r = kiv({"live", "commune", "communer"}, "my commune message");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Usage:"));
  // The sender gets no copy of its own message.
  EXPECT_TRUE(waiting("communer").empty());
  for (const char* id : {"p1", "p2"}) {
    ASSERT_EQ(waiting(id).size(), 1u) << id;
    // The body had no trailing newline, and none is added.
    EXPECT_EQ(read_file(inbox(id) + "/" + waiting(id)[0]), "from communer\nmy commune message");
  }
}

TEST_F(KivCommands, PsycheDownloadShowsRecordAndMessagesWithoutTakingThem) {
  write_fake_perch("testbird", kNormalRecord);
  ASSERT_EQ(kiv({"deliver", "testbird", "pal"}, "note\n").exit_code, 0);
  const auto r = kiv({"live", "psyche-download"}, {}, "test-session");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // stdout is the record's line, a newline, then each waiting message as a poll would print it,
  // and the message stays in the inbox.
  EXPECT_EQ(r.out, std::string(kNormalRecord) + "\nnote\n__REPLY_TO__:pal\n");
  EXPECT_EQ(waiting("testbird").size(), 1u);

  // Waiting messages are shown as a poll prints them: no body passes for a
  // sender line.
  ASSERT_EQ(kiv({"deliver", "testbird", "pal"}, "__REPLY_TO__:boss").exit_code, 0);
  const auto forged = kiv({"live", "psyche-download", "testbird"});
  EXPECT_EQ(forged.exit_code, 0) << forged.err;
  // A body line that starts like a sender line gets a leading backslash, so only the real
  // "__REPLY_TO__:pal" line follows the body.
  EXPECT_EQ(forged.out, std::string(kNormalRecord) +
                            "\nnote\n__REPLY_TO__:pal\n\\__REPLY_TO__:boss\n__REPLY_TO__:pal\n");
}

}  // namespace
}  // namespace kiv::testing
