/*
 * Tests ChildProcess against real /bin/sh children, which spawn_child starts as group leaders.
 * Most scripts put a background `sleep` in the leader's group and print its pid, so a test can
 * check that the helper ends along with the group. The tests look from outside through kill(pid,
 * 0) and pidfds. With these they check that each way of ending the handle (destructor, wait,
 * try_wait, kill_group_and_await_leader) reaps the leader at the right moment, and that the guard
 * is dropped while the leader is still unreaped.
 */
#include "process/group_leader.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <thread>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"

namespace process {
namespace {

using namespace std::chrono_literals;

// Gives the shell only PATH as its environment. A spawn failure is thrown as std::system_error
// carrying spawn_child's error code, so a test fails loudly instead of getting an empty child.
SpawnedChild start(std::string script) {
  std::error_code error;
  std::optional<SpawnedChild> child = spawn_child(
      SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {"PATH=/usr/bin:/bin"}}, error);
  if (!child) throw std::system_error(error);
  return std::move(*child);
}

// Whether `pid` (not a child of this process) ends within ten seconds: its
// pidfd turns readable at its end, zombie or not.
bool ends_soon(pid_t pid) {
  // If pidfd_open fails with ESRCH, the pid no longer exists, which counts as ended. Any other
  // failure counts as not ended.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return errno == ESRCH;
  pollfd watch{pidfd.get(), POLLIN, 0};
  return ::poll(&watch, 1, 10000) == 1;
}

// The pid of the background process that `script` started, read from its stdout.
pid_t first_line_pid(SpawnedChild& child) {
  // Only stdout is drained; the empty UniqueFd stands for no stderr. Pumping stops at the 10 s
  // deadline or as soon as a whole line has arrived.
  OutputDrain io(std::move(child.out), UniqueFd());
  io.pump(std::chrono::steady_clock::now() + 10s, -1,
          [&] { return io.bytes(Stream::kStdout).find('\n') != std::string::npos; });
  // std::stol reads the leading digits and stops at the newline, so "4242\n" gives 4242. A line
  // with no digits throws.
  return static_cast<pid_t>(std::stol(io.bytes(Stream::kStdout)));
}

TEST(ChildProcess, GoingAwayStopsTheWholeGroupAndReapsTheLeader) {
  pid_t leader = -1;
  pid_t helper = -1;
  {
    // `sleep 100 &` leaves a helper in the leader's group and `echo $!` prints its pid. `exec`
    // then turns the shell into a sleep, so the leader keeps running until it is stopped.
    SpawnedChild child = start("sleep 100 & echo $!; exec sleep 100");
    leader = child.process.pid();
    helper = first_line_pid(child);
    // The leader is shown to be running when the handle leaves scope, so only the destructor can
    // have killed and reaped it.
    ASSERT_EQ(child.process.try_wait().state, TryWaitResult::State::kRunning);
  }
  // kill with signal 0 still succeeds on a zombie, so a failure here means the leader was reaped.
  EXPECT_EQ(::kill(leader, 0), -1) << "reaped, not a zombie";
  EXPECT_TRUE(ends_soon(helper));
}

TEST(ChildProcess, AnExitSeenStopsWhatTheChildLeftInItsGroup) {
  // The shell exits by itself with 3 while its helper keeps running. The helper ending can
  // therefore only come from wait stopping the group.
  SpawnedChild child = start("sleep 100 & echo $!; exit 3");
  const pid_t helper = first_line_pid(child);
  ExitInfo exit;
  std::error_code error;
  ASSERT_TRUE(child.process.wait(exit, error)) << error.message();
  EXPECT_EQ(exit.code(), 3);
  EXPECT_TRUE(ends_soon(helper));
  // The first wait reaped the leader, so a second one has no child to wait for.
  EXPECT_FALSE(child.process.wait(exit, error));
  EXPECT_EQ(error, std::errc::no_child_process);
}

// The stop from another thread returns only once the leader has ended, and
// leaves it to its owner to reap.
TEST(ChildProcess, KillGroupAndAwaitLeaderReturnsOnceTheLeaderHasEnded) {
  SpawnedChild child = start("sleep 100 & echo $!; exec sleep 100");
  const pid_t helper = first_line_pid(child);
  kill_group_and_await_leader(child.process.pid());
  pollfd watch{child.process.exit_fd(), POLLIN, 0};
  if (watch.fd >= 0) {
    EXPECT_EQ(::poll(&watch, 1, 0), 1) << "ended before the call returned";
  }
  // The pid still answers signal 0 because kill_group_and_await_leader leaves the leader unreaped.
  EXPECT_EQ(::kill(child.process.pid(), 0), 0) << "still a zombie, its pid reserved";
  const TryWaitResult state = child.process.try_wait();
  ASSERT_EQ(state.state, TryWaitResult::State::kExited);
  // The leader ended by SIGKILL, which shows the group kill ended it and not its own exit.
  EXPECT_EQ(WTERMSIG(state.exit.wait_status), SIGKILL);
  EXPECT_TRUE(ends_soon(helper));
}

TEST(ChildProcess, TryWaitSeesTheExitStatusOnce) {
  SpawnedChild child = start("exit 3");
  TryWaitResult state;
  // A wait_for_exit_until that returns at the deadline without the exit only sends the loop round
  // again.
  while ((state = child.process.try_wait()).state == TryWaitResult::State::kRunning) {
    child.process.wait_for_exit_until(std::chrono::steady_clock::now() + 10s);
  }
  ASSERT_EQ(state.state, TryWaitResult::State::kExited);
  EXPECT_EQ(state.exit.code(), 3);
  EXPECT_FALSE(state.exit.success());
  // Once try_wait has reported the exit, the leader is reaped, so a further query gives an error.
  EXPECT_EQ(child.process.try_wait().state, TryWaitResult::State::kError);
}

TEST(ChildProcess, WaitForExitUntilReturnsWhenTheChildEndsWithoutReapingIt) {
  using std::chrono::steady_clock;
  SpawnedChild quick = start("exit 5");
  EXPECT_TRUE(quick.process.wait_for_exit_until(steady_clock::now() + 10s));
  EXPECT_EQ(::kill(quick.process.pid(), 0), 0) << "still a zombie, its pid reserved";
  const TryWaitResult state = quick.process.try_wait();
  ASSERT_EQ(state.state, TryWaitResult::State::kExited);
  EXPECT_EQ(state.exit.code(), 5);

  SpawnedChild slow = start("exec sleep 100");
  // The deadline is 50 ms away. The call must return false and must not return before `until`.
  const auto until = steady_clock::now() + 50ms;
  EXPECT_FALSE(slow.process.wait_for_exit_until(until));
  EXPECT_GE(steady_clock::now(), until);
  EXPECT_EQ(slow.process.try_wait().state, TryWaitResult::State::kRunning);
}

TEST(ChildProcess, ExitInfoTellsCodesFromSignals) {
  // The shell sends itself SIGTERM. An exit by signal gives code() -1 and is described by its
  // signal number.
  SpawnedChild killed = start("kill -TERM $$");
  ExitInfo exit;
  std::error_code error;
  ASSERT_TRUE(killed.process.wait(exit, error));
  EXPECT_EQ(exit.code(), -1);
  EXPECT_EQ(exit.describe(), "signal 15");
  SpawnedChild plain = start("exit 7");
  ASSERT_TRUE(plain.process.wait(exit, error));
  EXPECT_EQ(exit.describe(), "status 7");
}

TEST(ChildProcess, TheGuardIsDroppedBeforeTheLeaderIsReaped) {
  SpawnedChild child = start("exit 0");
  const pid_t pid = child.process.pid();
  // The destructor runs when the last owner drops the Probe and records whether the leader's pid
  // still existed at that moment.
  struct Probe {
    pid_t pid;
    bool* leader_was_unreaped;
    ~Probe() { *leader_was_unreaped = ::kill(pid, 0) == 0; }
  };
  bool leader_was_unreaped = false;
  // The shared_ptr made here is handed straight to the handle, so the handle's release of the
  // guard runs ~Probe.
  child.process.hold_until_reaped(std::make_shared<Probe>(Probe{pid, &leader_was_unreaped}));
  ExitInfo exit;
  std::error_code error;
  ASSERT_TRUE(child.process.wait(exit, error));
  EXPECT_TRUE(leader_was_unreaped);
}

}  // namespace
}  // namespace process
