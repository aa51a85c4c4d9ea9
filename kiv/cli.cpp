/*
 * Builds the usage text, splits command arguments into positional words and allowed flags, and
 * writes the shared stderr reports, each returning its exit code: usage errors give 2, missing
 * perches and failed operations give 1. own_perch_id and find_perch chain id checking, session
 * resolution and the store lookup, so a command gets either a value or an exit code whose report
 * is already written. fresh_record fills a record from the context for a perch this run creates.
 */
#include "kiv/cli.hpp"

#include <ctime>

#include "kiv/identity.hpp"
#include "kiv/ids.hpp"

namespace kiv {

// Built once, on the first call, as a function-local static; the reference stays valid for the
// rest of the process.
const std::string& usage_text() {
  static const std::string text = R"(Usage: kiv <command> [arguments]

A local mailbox for agent sessions. Each session registers a perch (a named
inbox) and messages are delivered to perches. Perches live in
$QEL_HOME/kivery (default $HOME/.qel/kivery). An id is 1 to 64 letters,
digits, '-', '_' or '.', and does not start with '.' or '-'. Message bodies
are read from standard input.

Commands that need your own perch and are not given it find it through
KIV_SESSION_ID: the perch whose record carries that session id.

Commands:
  list                          list perches on stdout; with none, stdout stays
                                empty and "No kivs." goes to stderr
  setup <id>                    create perch <id> (waiting messages are kept)
  stop <id>... | --all          end a waiting poll and remove the perch and its
                                messages; prints STOPPED:<id> for every id,
                                also one that has no perch (exit 0), and
                                STOPPED:all for --all once every perch is
                                stopped (else each failure, and exit 1)
  cleanup-session               stop every perch recorded for KIV_SESSION_ID
                                (does nothing when it is not set)
  session-resume                print resumable perch ids on stdout, one per
                                line; worker perches (state "working", or an
                                id ending in -w<digits>) are left out
  deliver <target> [<from>]     deliver a message to <target> and wake its poll
  send <target> [<from>] [--deferred]
                                the same; --deferred stores the message without
                                waking the poll (it is printed on the next wake)
  reply <to> [<own id>]         send a message back to <to>
  poll [<id>] [--setup] [--once]
                                print waiting and arriving messages on stdout,
                                each followed by a line __REPLY_TO__:<sender>
                                (a body line that begins with backslashes and
                                __REPLY_TO__: gets one backslash more in front,
                                so only sender lines begin with the marker);
                                --setup creates the perch first, --once ends
                                after the first wake that printed messages;
                                otherwise it runs until stopped
  reboot [<id>]                 mark your perch ready again (state "listener")
  live commune [<id>] [<word>...]
                                send a message to every other perch; words that
                                are not your perch id go before the body
  live psyche-download [<id>]   print your perch's record and its waiting
                                messages on stdout as poll prints them (they
                                stay waiting)
  live signoff [true|false] [<id>]
                                end a waiting poll and mark the perch signed
                                off; true also removes it with its messages
  help, --help, <command> --help
                                show this text

Markers on stderr: READY:<id>, STOPPED:<id>, SENT:<id>, REPLIED:<id>,
NO_PERCH:<id>, SIGNED_OFF:<id>.
Exit status: 0 success; 1 missing perch, own perch not found or system error;
2 usage error or invalid id.
)";
  return text;
}

// Linear search over the flags seen; a flag given twice is stored twice and still reports true.
bool SplitArgs::has(std::string_view flag) const {
  for (const auto& f : flags) {
    if (f == flag) return true;
  }
  return false;
}

// Any word starting with "--" must equal an allowed flag exactly, so there is no "--flag=value"
// form and no end-of-options marker; words with a single '-' stay positional. Order is kept:
// {"bench", "--once", "-x"} with allowed {"--once"} gives positional {"bench", "-x"} and flags
// {"--once"}. `problem` is written only on failure.
std::optional<SplitArgs> split_args(Args args, std::initializer_list<std::string_view> allowed,
                                    std::string& problem) {
  SplitArgs split;
  for (const auto& arg : args) {
    if (!arg.starts_with("--")) {
      split.positional.push_back(arg);
      continue;
    }
    bool known = false;
    for (const auto& flag : allowed) known = known || flag == arg;
    if (!known) {
      problem = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    split.flags.push_back(arg);
  }
  return split;
}

void say(int fd, std::string_view text) { write_line(fd, text); }

// The result of write_all is discarded: if stderr cannot be written, the exit code is the only
// report left.
int usage_error(const Context& ctx, std::string_view problem) {
  std::string text = "kiv: ";
  text += problem;
  text += "\n\n";
  text += usage_text();
  (void)write_all(ctx.err, text);
  return kExitUsage;
}

// `what` names the argument in the message built by invalid_id_message, e.g. "perch id".
bool check_id(const Context& ctx, std::string_view what, std::string_view id) {
  if (is_valid_id(id)) return true;
  say(ctx.err, "kiv: " + invalid_id_message(what, id));
  return false;
}

// Two lines: the NO_PERCH marker first, then a readable explanation naming the kivery directory.
int no_perch(const Context& ctx, const std::string& id) {
  say(ctx.err, "NO_PERCH:" + id);
  say(ctx.err, "kiv: there is no perch '" + id + "' in " + ctx.store.kivery_dir());
  return kExitFailure;
}

// ENOENT from the store means the perch does not exist and gives NO_PERCH; any other error is
// reported through failure. Both set exit_code to kExitFailure; on success exit_code is left
// untouched.
std::optional<Perch> find_perch(const Context& ctx, const std::string& id, int& exit_code) {
  auto perch = ctx.store.find(id);
  if (perch.is_ok()) return std::move(*perch.value);
  exit_code = perch.error_code == ENOENT ? no_perch(ctx, id) : failure(ctx, perch.error);
  return std::nullopt;
}

std::optional<std::string> own_perch_id(const Context& ctx, const std::optional<std::string>& given,
                                        std::string_view hint, int& exit_code) {
  // A given id is checked for form only, not looked up in the store; a bad one is a usage error.
  if (given) {
    if (!check_id(ctx, "perch id", *given)) {
      exit_code = kExitUsage;
      return std::nullopt;
    }
    return given;
  }
  // Without a given id, the session id decides; the resolver's problem text explains a failure.
  Resolution resolution = resolve_own_perch(ctx.store, ctx.env.session_id);
  if (resolution.id) return resolution.id;
  // The report is kResolutionFailure, the resolver's problem, then the command's hint on its own
  // line, e.g. "hint: name your perch: `kiv poll <your id>`".
  std::string text = "kiv: ";
  text += kResolutionFailure;
  text += ": " + resolution.problem + "\nhint: " + std::string(hint);
  say(ctx.err, text);
  exit_code = kExitFailure;
  return std::nullopt;
}

int failure(const Context& ctx, std::string_view message) {
  say(ctx.err, "kiv: " + std::string(message));
  return kExitFailure;
}

// Only the id, the caller's pid, the current time formatted by rfc3339_utc and the session id are
// set; every other field keeps PerchRecord's default.
PerchRecord fresh_record(const Context& ctx, const std::string& id) {
  PerchRecord record;
  record.kiv_id = id;
  record.pid = ctx.caller_pid;
  record.started = rfc3339_utc(std::time(nullptr));
  record.session_id = ctx.env.session_id;
  return record;
}

}  // namespace kiv
