/*
 * Runs a built kiv program as a child process for tests. Its stdin is fed, and its stdout and
 * stderr are collected through `io_`, which pumps the pipes until a condition, a deadline or the
 * end of output. A typical call order is construct, `send_input`, any waits or `collect_for`, then
 * `finish`. `finish` closes the input, drains the output, kills the child on timeout and waits for
 * its exit. `exit_` holds the exit status once it has been seen, so that `running`, `signal` and
 * `finish` do not wait on the child again.
 */
#include "kiv/test_support/built_kiv_child.hpp"

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "process/spawn.hpp"

namespace kiv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// `argv.at(0)` is the program and throws on an empty argv; the rest become its arguments. A failed
// spawn throws `runtime_error` with the spawn error's text.
process::SpawnedChild spawn(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env) {
  process::SpawnRequest request;
  request.program = argv.at(0);
  request.args.assign(argv.begin() + 1, argv.end());
  request.env = env;
  std::error_code error;
  std::optional<process::SpawnedChild> child = process::spawn_child(request, error);
  if (!child) throw std::runtime_error("posix_spawn of " + argv[0] + " failed: " + error.message());
  return std::move(*child);
}

}  // namespace

BuiltKivChild::BuiltKivChild(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env)
    : BuiltKivChild(spawn(argv, env)) {}

BuiltKivChild::BuiltKivChild(process::SpawnedChild child)
    : process_(std::move(child.process)),
      io_(std::move(child.out), std::move(child.err)),
      in_(std::move(child.in)) {}

BuiltKivChild::~BuiltKivChild() =
    default;  // a child still running is stopped with its group and reaped

void BuiltKivChild::send_input(std::string_view data) {
  // Returns at once when there is no input stream left to feed.
  if (!in_) return;
  io_.feed_input(std::move(in_), std::string(data));
  // Output is read meanwhile, so a child that answers before it has read
  // everything cannot block the input.
  io_.pump(std::nullopt, -1, [&] { return !io_.input_open(); });
  io_.close_input();
}

bool BuiltKivChild::read_until(const std::function<bool()>& found,
                               std::chrono::milliseconds limit) {
  // The result is the condition checked after pumping, so text that arrived before the deadline
  // counts even when pumping stopped for another reason.
  io_.pump(Clock::now() + limit, -1, found);
  return found();
}

bool BuiltKivChild::wait_for_stdout(std::string_view needle, std::chrono::milliseconds limit) {
  // The search covers all stdout collected so far, including text read before this call.
  return read_until(
      [&] { return io_.bytes(process::Stream::kStdout).find(needle) != std::string::npos; }, limit);
}

bool BuiltKivChild::wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit) {
  return read_until(
      [&] { return io_.bytes(process::Stream::kStderr).find(needle) != std::string::npos; }, limit);
}

void BuiltKivChild::collect_for(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // When output has ended early, the rest of the time is slept away, so the call always spends the
  // full duration.
  if (io_.pump(deadline) == process::OutputDrain::Stop::kEnded) {
    std::this_thread::sleep_until(deadline);  // nothing left to read
  }
}

bool BuiltKivChild::running() {
  // An exit once seen is kept, so later calls neither wait on nor query the child again.
  if (exit_) return false;
  const process::TryWaitResult state = process_.try_wait();
  if (state.state == process::TryWaitResult::State::kExited) exit_ = state.exit;
  return state.state == process::TryWaitResult::State::kRunning;
}

void BuiltKivChild::signal(int signo) {
  if (!exit_) process_.signal(signo);
}

RunResult BuiltKivChild::finish(std::chrono::milliseconds limit) {
  // Dropping the unsent input and closing it gives the child end of file on stdin, so a child that
  // reads until end of input can finish.
  in_.reset();
  io_.close_input();
  RunResult result;
  // Output that has not ended by the limit counts as a timeout, and the child is killed.
  if (io_.pump(Clock::now() + limit) != process::OutputDrain::Stop::kEnded) {
    result.timed_out = true;
    process_.kill();
  }
  if (!exit_) {
    // Closed outputs do not mean an exit yet: wait for it rather than stop
    // a child that is still on its way out.
    process::ExitInfo exit;
    std::error_code ignored;
    if (process_.wait(exit, ignored)) exit_ = exit;
  }
  // -1 stands for a child whose exit could not be obtained.
  result.exit_code = exit_ ? exit_->code() : -1;
  result.out = io_.bytes(process::Stream::kStdout);
  result.err = io_.bytes(process::Stream::kStderr);
  return result;
}

// A one-shot run: send all of `input`, then `finish` with its default limit.
RunResult run_built_kiv(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::string_view input) {
  BuiltKivChild child(argv, env);
  child.send_input(input);
  return child.finish();
}

}  // namespace kiv::testing
