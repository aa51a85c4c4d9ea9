// poll: prints waiting and arriving messages. It blocks in poll(2) on the wake
// FIFO and a signalfd, so it uses no CPU while idle, and it ends cleanly on a
// stop wake or SIGTERM/SIGINT/SIGHUP, removing its FIFO. Where no FIFO can be
// made it wakes every kPolledWakeInterval to look at its wake file instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>

#include "kiv/commands.hpp"
#include "kiv/spool.hpp"
#include "kiv/wake.hpp"

namespace kiv {
namespace {

constexpr const char* kPollLockName = "poll.lock";

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Signals that end a poll. While it waits they are blocked and read from a
// signalfd next to the wake FIFO, so the poll ends through its normal return
// path and removes its FIFO.
Result<UniqueFd> block_termination_signals() {
  const sigset_t set = termination_signals();
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    return Result<UniqueFd>::failure(system_error("cannot block signals"));
  }
  UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd.valid()) return Result<UniqueFd>::failure(system_error("cannot create signalfd"));
  return Result<UniqueFd>::success(std::move(fd));
}

// While a message is written the termination signals are let through with
// their default action: a poll blocked on a full output pipe must still end
// on SIGTERM. The message is removed only after it was written, so dying
// there loses nothing; the FIFO it leaves is replaced by the next poll.
class TerminationSignalsOpen {
 public:
  explicit TerminationSignalsOpen(const sigset_t& set) : set_(set) {
    ::sigprocmask(SIG_UNBLOCK, &set_, nullptr);
  }
  ~TerminationSignalsOpen() { ::sigprocmask(SIG_BLOCK, &set_, nullptr); }
  TerminationSignalsOpen(const TerminationSignalsOpen&) = delete;
  TerminationSignalsOpen& operator=(const TerminationSignalsOpen&) = delete;

 private:
  sigset_t set_;
};

// One poll per perch: two would print the same messages twice. The lock goes
// with the process, so a killed poll never leaves it held.
Result<UniqueFd> lock_perch(int perch_dir_fd, const std::string& id) {
  UniqueFd lock(retry_eintr([&] {
    return ::openat(perch_dir_fd, kPollLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }));
  if (!lock.valid()) return Result<UniqueFd>::failure(system_error("cannot open the poll lock"));
  if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) {
      return Result<UniqueFd>::failure("perch '" + id + "' is already being polled");
    }
    return Result<UniqueFd>::failure(system_error("cannot lock perch " + id));
  }
  return Result<UniqueFd>::success(std::move(lock));
}

// Prints every waiting message in arrival order and removes each one only
// after it has been written, so a poll killed midway loses nothing. A message
// that can never be read is set aside, with one warning, instead of being
// warned about again on every drain.
Result<std::size_t> drain(const Context& ctx, const Spool& spool) {
  using R = Result<std::size_t>;
  auto names = spool.pending();
  if (!names.is_ok()) return R::failure(names.error);
  std::size_t printed = 0;
  for (const auto& name : *names.value) {
    auto message = spool.read(name);
    if (!message.is_ok()) {
      if (message.error_code == ENOENT) continue;
      if (message.error_code != 0) {
        say(ctx.err, "kiv: warning: skipping " + message.error);
        continue;
      }
      const auto aside = spool.set_aside(name);
      say(ctx.err, "kiv: warning: " + message.error + "; " +
                       (aside.is_ok() ? "moved it aside to " + *aside.value
                                      : "it stays where it is: " + aside.error));
      continue;
    }
    const std::string text = format_for_output(*message.value);
    bool written = false;
    {
      const TerminationSignalsOpen open(termination_signals());
      written = write_all(ctx.out, text);
    }
    if (!written) return R::failure(system_error("cannot write the message to standard output"));
    ++printed;
    if (Status removed = spool.remove(name); !removed.is_ok()) return R::failure(removed.message());
  }
  return R::success(printed);
}

}  // namespace

int cmd_poll(const Context& ctx, Args args) {
  std::string problem;
  const auto split = split_args(args, {"--setup", "--once"}, problem);
  if (!split) return usage_error(ctx, problem);
  if (split->positional.size() > 1) return usage_error(ctx, "poll takes at most one <id>");
  const bool once = split->has("--once");
  int exit_code = kExitOk;
  const auto given =
      split->positional.empty() ? std::nullopt : std::optional<std::string>(split->positional[0]);
  const auto found = own_perch_id(ctx, given, "name your perch: `kiv poll <your id>`", exit_code);
  if (!found) return exit_code;
  const std::string& id = *found;

  if (split->has("--setup")) {
    if (auto made = ctx.store.create(fresh_record(ctx, id)); !made.is_ok()) {
      return failure(ctx, made.error);
    }
    say(ctx.err, "READY:" + id);
  }
  auto perch = ctx.store.find(id);
  if (!perch.is_ok()) {
    return perch.error_code == ENOENT ? no_perch(ctx, id) : failure(ctx, perch.error);
  }
  const int dir_fd = perch.value->fd();
  auto spool = perch.value->inbox();
  if (!spool.is_ok()) {
    return spool.error_code == ENOENT ? no_perch(ctx, id) : failure(ctx, spool.error);
  }
  auto lock = lock_perch(dir_fd, id);
  if (!lock.is_ok()) return failure(ctx, lock.error);
  auto signals = block_termination_signals();
  if (!signals.is_ok()) return failure(ctx, signals.error);

  // Listen before the first drain: a message that arrives in between then
  // leaves a wake behind instead of being missed.
  auto listener = WakeListener::open(dir_fd);
  if (!listener.is_ok()) return failure(ctx, listener.error + " for perch " + id);
  if (!ctx.store.holds(*perch.value)) {
    say(ctx.err, "STOPPED:" + id);
    return kExitOk;
  }
  const bool polled = listener.value->polled();
  if (polled) {
    say(ctx.err, "kiv: warning: cannot make a FIFO in perch '" + id + "' (" +
                     listener.value->polled_because() + "); wake-ups are polled every " +
                     std::to_string(kPolledWakeInterval.count()) + " ms");
  }
  say(ctx.err, "LISTENING:" + id);

  for (;;) {
    const auto printed = drain(ctx, *spool.value);
    if (!printed.is_ok()) return failure(ctx, printed.error);
    if (once && *printed.value > 0) return kExitOk;

    auto received = WakeListener::Received::kNothing;
    while (received == WakeListener::Received::kNothing) {
      pollfd fds[2] = {{signals.value->get(), POLLIN, 0}, {listener.value->fd(), POLLIN, 0}};
      const int timeout = polled ? static_cast<int>(kPolledWakeInterval.count()) : -1;
      if (retry_eintr([&] { return ::poll(fds, polled ? 1 : 2, timeout); }) < 0) {
        return failure(ctx, system_error("poll failed"));
      }
      if (fds[0].revents != 0) {
        signalfd_siginfo info{};
        (void)::read(signals.value->get(), &info, sizeof info);
        say(ctx.err,
            "kiv: poll of '" + id + "' ended by " + ::strsignal(static_cast<int>(info.ssi_signo)));
        return kExitOk;
      }
      received = listener.value->take_wakes();
    }
    // A stop's own wake byte does not fit into a FIFO already full of unread
    // wakes; it is woken all the same, and a perch renamed away by a stop
    // ends the poll whatever the wakes said.
    if (received == WakeListener::Received::kStop || !ctx.store.holds(*perch.value)) {
      say(ctx.err, "STOPPED:" + id);
      return kExitOk;
    }
  }
}

}  // namespace kiv
