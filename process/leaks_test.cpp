#include "process/leaks.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "process/orphans.hpp"
#include "process/output_drain.hpp"
#include "process/spawn.hpp"

namespace process {
namespace {

namespace fs = std::filesystem;

bool has_pid(const std::vector<LeftProcess>& processes, pid_t pid) {
  return std::ranges::any_of(processes, [pid](const LeftProcess& p) { return p.pid == pid; });
}

// What a tool run leaves: a daemon in a session of its own with the home in
// its environment, a process without HOME working inside the home, and one
// of another home. The first two are found by the home, with their command
// lines; the third is not. A process still running after the grace is
// returned and then stopped; one that had ended is not.
TEST(Leaks, ProcessesAreFoundByTheHomeInTheirEnvironmentOrWorkingFolder) {
  ASSERT_TRUE(become_subreaper());
  std::string dir = (fs::temp_directory_path() / "kiv-leaks-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const fs::path home = dir;
  fs::create_directory(home / "sub");
  std::error_code error;
  // Each is started in a session of its own (the starter's group is
  // stopped when it is reaped), then awaited until it runs `sleep` itself.
  const std::string ready = "while [ \"$(cat /proc/$!/comm)\" != sleep ]; do sleep 0.01; done; ";
  std::optional<SpawnedChild> starter = spawn_child(
      SpawnRequest{
          "/bin/sh",
          {"-c", "cd " + home.string() + " || exit 1; " +
                     "setsid sleep 1000 </dev/null >/dev/null 2>&1 & " + ready +
                     "echo $!; cd sub; setsid env -i /bin/sleep 1001 </dev/null >/dev/null "
                     "2>&1 & " +
                     ready +
                     "echo $!; cd /; HOME=/elsewhere setsid sleep 1002 </dev/null >/dev/null "
                     "2>&1 & " +
                     ready + "echo $!"},
          {"PATH=/usr/bin:/bin", "HOME=" + home.string()}},
      error);
  ASSERT_TRUE(starter) << error.message();
  OutputDrain io(std::move(starter->out), std::move(starter->err));
  ASSERT_EQ(io.pump(std::nullopt), OutputDrain::Stop::kEnded);
  ExitInfo exit;
  ASSERT_TRUE(starter->process.wait(exit, error));
  std::istringstream pids(io.bytes(Stream::kStdout));
  pid_t daemon = 0;
  pid_t inside = 0;
  pid_t other = 0;
  ASSERT_TRUE(pids >> daemon >> inside >> other) << io.bytes(Stream::kStdout);

  const std::vector<LeftProcess> found = processes_left_in(home);
  EXPECT_TRUE(has_pid(found, daemon));
  EXPECT_TRUE(has_pid(found, inside));
  EXPECT_FALSE(has_pid(found, other));
  for (const LeftProcess& process : found) {
    if (process.pid == daemon) {
      EXPECT_EQ(process.command, "sleep 1000");
      EXPECT_EQ(process.group, daemon);
    }
    if (process.pid == inside) {
      EXPECT_EQ(process.command, "/bin/sleep 1001");
    }
  }

  // The one working inside the home ends before the grace begins.
  ASSERT_EQ(::kill(inside, SIGKILL), 0);
  const std::vector<LeftProcess> running =
      still_running_after(found, std::chrono::milliseconds(100));
  EXPECT_TRUE(has_pid(running, daemon));
  EXPECT_FALSE(has_pid(running, inside));
  stop_left_processes(running);
  // Stopped: it ends (the wait returns at its end, well before the bound).
  EXPECT_FALSE(has_pid(still_running_after(running, std::chrono::seconds(60)), daemon));
  ::kill(other, SIGKILL);
  stop_orphans();
  fs::remove_all(home, error);
}

}  // namespace
}  // namespace process
