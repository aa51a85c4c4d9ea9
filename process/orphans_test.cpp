#include "process/orphans.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "process/output_drain.hpp"
#include "process/spawn.hpp"

namespace process {
namespace {

SpawnRequest shell_script(std::string script) {
  return SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {"PATH=/usr/bin:/bin"}};
}

// A process that a child started in a session of its own, and that lives on
// after that child ended, comes back to this process and is stopped and
// reaped; a child that spawn_child started is left to its handle.
TEST(Orphans, AnEscapedProcessIsStoppedAndAKnownChildIsLeftAlone) {
  ASSERT_TRUE(become_subreaper());
  std::error_code error;
  std::optional<SpawnedChild> known = spawn_child(shell_script("exec sleep 1000"), error);
  ASSERT_TRUE(known) << error.message();

  // Prints the pid of a `sleep` in a session of its own, once it is there,
  // and ends.
  std::optional<SpawnedChild> starter = spawn_child(
      shell_script("d=$(mktemp -d) || exit 1; "
                   "setsid sh -c 'echo $$ > \"$0/t\" && mv \"$0/t\" \"$0/pid\" && "
                   "exec sleep 1000 < /dev/null > /dev/null 2>&1' \"$d\" & "
                   "while [ ! -e \"$d/pid\" ]; do sleep 0.01; done; cat \"$d/pid\"; rm -r \"$d\""),
      error);
  ASSERT_TRUE(starter) << error.message();
  OutputDrain io(std::move(starter->out), std::move(starter->err));
  ASSERT_EQ(io.pump(std::nullopt), OutputDrain::Stop::kEnded);
  ExitInfo exit;
  ASSERT_TRUE(starter->process.wait(exit, error));
  const auto escaped = static_cast<pid_t>(std::stol(io.bytes(Stream::kStdout)));
  ASSERT_EQ(::getpgid(escaped), escaped) << "it left the starter's group";

  EXPECT_GE(stop_orphans(), 1u);
  EXPECT_NE(::kill(escaped, 0), 0) << "the escaped process is gone, and reaped";
  EXPECT_EQ(known->process.try_wait().state, TryWaitResult::State::kRunning);
  known->process.kill();
  ASSERT_TRUE(known->process.wait(exit, error)) << "the known child is still its handle's to reap";
  EXPECT_EQ(stop_orphans(), 0u);
}

}  // namespace
}  // namespace process
