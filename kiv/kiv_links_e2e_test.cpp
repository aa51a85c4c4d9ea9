// End-to-end tests of where kiv may touch the disk: only inside the home's
// kivery tree. A perch that is a symbolic link or belongs to someone else is
// no perch (with a warning); a kivery that is either is refused outright.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "kiv/test_support/kiv_fixture.hpp"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// A user id that chown_tree hands entries to, so that a perch or kivery belongs to someone other
// than the running kiv; the tests that use it skip unless run as root, since only root may give
// files away.
constexpr uid_t kStranger = 65534;

// Every entry under `dir` (links not followed): type, mode, owner and content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  // The iterator does not descend through directory links and lstat reports a link itself, so a
  // link inside the tree is recorded as a link rather than walked.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    // Mode, owner and modification time to the nanosecond all go into the state, so any write,
    // chmod, chown or touch that kiv makes in the tree changes the snapshot.
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) state += " " + read_file(entry.path());
    // Keyed by the path relative to dir, so two snapshots compare entry by entry and an entry
    // created or deleted shows up as a key difference.
    entries[fs::relative(entry.path(), dir).string()] = state;
  }
  return entries;
}

void chown_tree(const std::string& dir, uid_t owner) {
  // lchown changes a link itself rather than its target; the top directory is given away first,
  // then every entry beneath it.
  ASSERT_EQ(::lchown(dir.c_str(), owner, owner), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0);
  }
}

// The record names kiv "evil" in session "victim-session"; the cleanup-session and send cases run
// under that session to see whether kiv acts on a record it does not own.
constexpr const char* kVictimRecord =
    R"({"kiv_id":"evil","pid":1,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"victim-session","state":"listener"})";

struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string marker;  // expected on stderr; empty for none
  // Passed to kiv() as the session to run under; nullopt keeps the fixture's default.
  std::optional<std::string> session = std::nullopt;
};

class KivLinks : public KivTest {
 protected:
  // A path directly under the fixture's temporary root, outside the kivery tree that kiv may
  // touch.
  std::string outside(const std::string& name) const { return root_.path() + "/" + name; }

  // A complete perch directory at `dir`, with a record and a waiting message.
  static void make_perch_at(const std::string& dir) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/inbox").c_str(), 0700), 0);
    write_file(dir + "/ready", "");
    write_file(dir + "/info.json", kVictimRecord);
    // The body holds "secret", which run_cases checks never reaches any command's stdout.
    write_file(dir + "/inbox/00000000000000000001-0000000001-0000000001.msg", "from x\nsecret\n");
  }

  void run_cases(const std::vector<Case>& cases, const std::string& problem) const {
    for (const auto& c : cases) {
      const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
      // Every command gets "body\n" as input, so commands that read a message have one to send.
      const auto r = kiv(c.args, "body\n", c.session);
      EXPECT_EQ(r.exit_code, c.exit_code) << what << ": " << r.err;
      if (!c.marker.empty()) {
        EXPECT_TRUE(contains(r.err, c.marker)) << what << ": " << r.err;
      }
      // Whatever its exit code, each command must name the problem on stderr instead of skipping
      // the bad entry silently.
      EXPECT_TRUE(contains(r.err, problem)) << what << " names the problem: " << r.err;
      EXPECT_FALSE(contains(r.out, "secret")) << what << ": " << r.out;
      // No usage text: the refusal must not look like a misread command line.
      EXPECT_FALSE(contains(r.err, "Usage:")) << what;
    }
  }
};

// What every command answers for a perch "evil" that is no perch of ours.
std::vector<Case> foreign_perch_cases() {
  // Commands aimed at evil fail with NO_PERCH, while the setup forms fail without it; commands
  // over the whole kivery or a session succeed yet act on nothing there, as CLEANED:0 and
  // COMMUNED:0 show.
  return {
      {{"deliver", "evil", "good"}, 1, "NO_PERCH:evil"},
      {{"send", "evil", "good", "--deferred"}, 1, "NO_PERCH:evil"},
      {{"reply", "evil", "good"}, 1, "NO_PERCH:evil"},
      {{"live", "signoff", "evil"}, 1, "NO_PERCH:evil"},
      {{"live", "signoff", "true", "evil"}, 1, "NO_PERCH:evil"},
      {{"reboot", "evil"}, 1, "NO_PERCH:evil"},
      {{"live", "psyche-download", "evil"}, 1, "NO_PERCH:evil"},
      {{"poll", "evil", "--once"}, 1, "NO_PERCH:evil"},
      {{"setup", "evil"}, 1, ""},
      {{"poll", "evil", "--setup", "--once"}, 1, ""},
      {{"stop", "evil"}, 0, "STOPPED:evil"},
      {{"list"}, 0, ""},
      {{"session-resume"}, 0, ""},
      {{"cleanup-session"}, 0, "CLEANED:0", "victim-session"},
      {{"send", "good"}, 1, "Could not determine your perch", "victim-session"},
      {{"live", "commune", "good"}, 0, "COMMUNED:0"},
      {{"stop", "--all"}, 0, "STOPPED:all"},
  };
}

TEST_F(KivLinks, APerchThatIsASymbolicLinkIsNoPerchAndItsTargetIsUntouched) {
  make_perch_at(outside("victim"));
  const auto before = snapshot(outside("victim"));
  ASSERT_EQ(kiv({"setup", "good"}).exit_code, 0);
  ASSERT_EQ(::symlink(outside("victim").c_str(), perch("evil").c_str()), 0);

  auto cases = foreign_perch_cases();
  // After pop_back the cases end with commune, so the checks below see "good" still set up.
  cases.pop_back();  // stop --all would take "good" too; run it last
  run_cases(cases, "symbolic link");
  EXPECT_EQ(kiv({"list"}).out.find("evil"), std::string::npos);
  EXPECT_EQ(waiting("good").size(), 0u) << "commune had nobody else to reach";
  // The stop --all case runs alone, once nothing else needs "good".
  run_cases({foreign_perch_cases().back()}, "symbolic link");

  EXPECT_EQ(snapshot(outside("victim")), before);
  struct stat st {};
  ASSERT_EQ(::lstat(perch("evil").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is left for its owner to judge";
}

TEST_F(KivLinks, APerchOwnedBySomeoneElseIsNoPerchAndIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  ASSERT_EQ(kiv({"setup", "good"}).exit_code, 0);
  make_perch_at(perch("evil"));
  // The whole tree is given away, so no entry of the perch is the running user's.
  chown_tree(perch("evil"), kStranger);
  const auto before = snapshot(perch("evil"));

  run_cases(foreign_perch_cases(), "owned by");
  EXPECT_EQ(snapshot(perch("evil")), before);
}

TEST_F(KivLinks, AKiveryThatIsALinkOrSomeoneElsesIsRefused) {
  // Against a bad kivery every command, even list and stop, must exit 1.
  const std::vector<Case> cases = {
      {{"list"}, 1, ""},
      {{"setup", "p"}, 1, ""},
      {{"deliver", "p", "q"}, 1, ""},
      {{"send", "p", "q"}, 1, ""},
      {{"stop", "p"}, 1, ""},
      {{"stop", "--all"}, 1, ""},
      {{"poll", "p", "--once"}, 1, ""},
      {{"session-resume"}, 1, ""},
      {{"cleanup-session"}, 1, "", "victim-session"},
      {{"live", "signoff", "true", "p"}, 1, ""},
      {{"live", "psyche-download", "p"}, 1, ""},
      {{"reboot", "p"}, 1, ""},
  };
  // Only the home is made here, so the link can take the kivery's place.
  ASSERT_EQ(::mkdir(qel().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(outside("elsewhere").c_str(), 0700), 0);
  make_perch_at(outside("elsewhere/p"));
  const auto before = snapshot(outside("elsewhere"));
  ASSERT_EQ(::symlink(outside("elsewhere").c_str(), (qel() + "/kivery").c_str()), 0);
  run_cases(cases, "kivery is a symbolic link");
  EXPECT_EQ(snapshot(outside("elsewhere")), before);

  // By here the link half has run, so a non-root run still checks it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  // The link is replaced by a real kivery holding perch p, and that whole tree is then given away.
  ASSERT_EQ(::unlink((qel() + "/kivery").c_str()), 0);
  ASSERT_EQ(::mkdir((qel() + "/kivery").c_str(), 0700), 0);
  make_perch_at(perch("p"));
  chown_tree(qel() + "/kivery", kStranger);
  const auto owned_before = snapshot(qel() + "/kivery");
  run_cases(cases, "owned by");
  EXPECT_EQ(snapshot(qel() + "/kivery"), owned_before);
}

}  // namespace
}  // namespace kiv::testing
