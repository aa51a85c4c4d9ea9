/*
 * Starts real programs with spawn_child and checks what they report about themselves:
 * run_for_stdout closes the input, drains both outputs to their end, waits for the exit and
 * returns standard output. Cases cover the process group, the starting signal mask and SIGPIPE
 * disposition, descriptors that could leak, exact arguments and environment, and start failures.
 */
#include "process/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "process/output_drain.hpp"

namespace process {
namespace {

std::string run_for_stdout(const SpawnRequest& request) {
  std::error_code error;
  std::optional<SpawnedChild> child = spawn_child(request, error);
  EXPECT_TRUE(child.has_value()) << error.message();
  if (!child) return "";
  // The child reads end of file at once instead of waiting on input.
  child->in.reset();
  OutputDrain io(std::move(child->out), std::move(child->err));
  EXPECT_EQ(io.pump(std::nullopt), OutputDrain::Stop::kEnded);
  ExitInfo exit;
  EXPECT_TRUE(child->process.wait(exit, error));
  return io.take(Stream::kStdout);
}

SpawnRequest shell(std::string script) {
  return SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {"PATH=/usr/bin:/bin"}};
}

// The hexadecimal mask of one "Sig...:" line of /proc/<pid>/status.
unsigned long long mask_of(const std::string& status, const std::string& field) {
  // Skips the field name, colon and tab, then reads 16 hex digits; a missing field gives all bits
  // set, so a check for zero fails.
  const std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

TEST(Spawn, ChildLeadsAProcessGroupOfItsOwn) {
  // The fifth field of /proc/<pid>/stat is the process group, so a group leader prints the same
  // number twice.
  const std::string out = run_for_stdout(shell("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"));
  std::istringstream words(out);
  long pid = 0;
  long group = 0;
  words >> pid >> group;
  EXPECT_GT(pid, 0) << out;
  EXPECT_EQ(pid, group) << out;
  EXPECT_NE(group, static_cast<long>(::getpgrp()));
}

TEST(Spawn, ChildStartsWithNoBlockedSignalsAndDefaultSigpipe) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);

  const std::string status = run_for_stdout(SpawnRequest{"/bin/cat", {"/proc/self/status"}, {}});

  // Restored right after the child ran, so later tests see the old mask and SIGPIPE disposition.
  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(mask_of(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(mask_of(status, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST(Spawn, NoPipeEndOfThisProcessReachesTheChild) {
  // Pipes that this process holds, well above what the child numbers itself.
  Pipe held;
  std::error_code error;
  ASSERT_TRUE(make_pipe(held, error)) << error.message();
  // The lowest free descriptor at or above 200 keeps these far from the child's own numbers.
  UniqueFd read_end(::fcntl(held.read_end.get(), F_DUPFD_CLOEXEC, 200));
  UniqueFd write_end(::fcntl(held.write_end.get(), F_DUPFD_CLOEXEC, 200));
  const std::string listing = run_for_stdout(SpawnRequest{"/bin/ls", {"/proc/self/fd"}, {}});
  EXPECT_TRUE(listing.starts_with("0\n1\n")) << listing;
  for (const int fd : {read_end.get(), write_end.get()}) {
    // Newlines around the number keep 20 from matching inside 200.
    EXPECT_EQ(("\n" + listing).find("\n" + std::to_string(fd) + "\n"), std::string::npos)
        << fd << " leaked: " << listing;
  }
}

TEST(Spawn, ArgumentsAndEnvironmentArriveExactly) {
  EXPECT_EQ(run_for_stdout(SpawnRequest{"/usr/bin/env", {}, {"A=1", "B=two words"}}),
            "A=1\nB=two words\n");
  EXPECT_EQ(run_for_stdout(shell("printf '[%s]' \"$0\" \"$@\"; printf '\\n'")), "[/bin/sh]\n");
}

TEST(Spawn, AProgramThatCannotStartIsAnError) {
  std::error_code error;
  // posix_spawn returns the exec error: ENOENT for a missing path, EACCES for /dev/null, which is
  // not executable.
  EXPECT_FALSE(spawn_child(SpawnRequest{"/nonexistent/kiv", {}, {}}, error).has_value());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(spawn_child(SpawnRequest{"/dev/null", {}, {}}, error).has_value());
  EXPECT_EQ(error, std::errc::permission_denied);
}

}  // namespace
}  // namespace process
