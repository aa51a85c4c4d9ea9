// live commune, live psyche-download and live signoff.
#include "kiv/commands.hpp"
#include "kiv/delivery.hpp"
#include "kiv/ids.hpp"
#include "kiv/wake.hpp"

namespace kiv {
namespace {

// An index past the end gives nullopt, so an absent positional argument reads as not given.
std::optional<std::string> optional_at(Args args, std::size_t i) {
  if (i < args.size()) return args[i];
  return std::nullopt;
}

// commune [<own id>] [<word>...]: a first word that names an existing perch is
// the caller's id; any other words are text put before the body.
int commune(const Context& ctx, Args args) {
  std::optional<std::string> given;
  std::size_t first_word = 0;
  // The first word counts as the caller's id only when it is a valid id and a perch of that name
  // exists. Otherwise it is text, and the own perch comes from the session: with no perch named
  // 'hello', `commune hello there` puts "hello there" before the body.
  if (!args.empty() && is_valid_id(args[0]) && ctx.store.exists(args[0])) {
    given = args[0];
    first_word = 1;
  }
  int exit_code = kExitOk;
  const auto self =
      own_perch_id(ctx, given, "name your perch: `kiv live commune <your id>`", exit_code);
  if (!self) return exit_code;
  std::string text;
  for (std::size_t i = first_word; i < args.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += args[i];
  }
  auto body = read_all(ctx.in);
  if (!body) return failure(ctx, system_error("cannot read the message from standard input"));
  // A newline separates the words from the body only when both are non-empty: words "hi" and body
  // "x\n" give "hi\nx\n"; an empty body leaves just "hi".
  if (!text.empty() && !body->empty()) text += '\n';
  text += *body;
  int delivered = 0;
  int result = kExitOk;
  // Every other perch is tried. A perch that cannot be found or stored to is reported, sets exit 1
  // and is skipped, so it does not stop the rest. COMMUNED then reports how many deliveries
  // succeeded.
  for (const auto& id : ctx.store.ids()) {
    if (id == *self) continue;
    auto perch = ctx.store.find(id);
    const Status stored =
        perch.is_ok() ? store_message(*perch.value, Message{*self, text}, WakeMode::kWake, ctx.err)
                      : Status::fail(perch.error);
    if (!stored.is_ok()) {
      say(ctx.err, "kiv: " + stored.message());
      result = kExitFailure;
      continue;
    }
    say(ctx.err, "SENT:" + id);
    ++delivered;
  }
  say(ctx.err, "COMMUNED:" + std::to_string(delivered));
  return result;
}

// psyche-download [<id>]: the perch's record and its waiting messages, left waiting.
int psyche_download(const Context& ctx, Args args) {
  if (args.size() > 1) return usage_error(ctx, "live psyche-download takes at most one <id>");
  int exit_code = kExitOk;
  const auto id = own_perch_id(ctx, optional_at(args, 0),
                               "name your perch: `kiv live psyche-download <your id>`", exit_code);
  if (!id) return exit_code;
  const auto perch = find_perch(ctx, *id, exit_code);
  if (!perch) return exit_code;
  const auto record = perch->read_record();
  if (!record.is_ok()) return failure(ctx, record.error);
  std::string out = write_record_text(*record.value) + "\n";
  auto spool = perch->inbox();
  if (!spool.is_ok()) return failure(ctx, spool.error);
  auto names = spool.value->pending();
  if (!names.is_ok()) return failure(ctx, names.error);
  // Unreadable messages are skipped without a warning, and nothing is removed, so the messages
  // stay waiting.
  for (const auto& name : *names.value) {
    const auto message = spool.value->read(name);
    if (message.is_ok()) out += format_for_output(*message.value);
  }
  // All output is built first and written with one write_all, so an error above prints nothing on
  // stdout.
  if (!write_all(ctx.out, out))
    return failure(ctx, system_error("cannot write to standard output"));
  return kExitOk;
}

// signoff [true|false] [<id>]: true and false are the removal flag, never ids.
int signoff(const Context& ctx, Args args) {
  std::optional<bool> remove;
  std::optional<std::string> given;
  // The first true or false sets the removal flag, the first word not taken by that and not
  // starting with "--" becomes the id, and any further word is a usage error.
  for (const auto& arg : args) {
    if ((arg == "true" || arg == "false") && !remove) {
      remove = arg == "true";
    } else if (!given && !arg.starts_with("--")) {
      given = arg;
    } else {
      return usage_error(ctx, "live signoff takes [true|false] [<id>]");
    }
  }
  int exit_code = kExitOk;
  const auto id =
      own_perch_id(ctx, given, "name your perch: `kiv live signoff <your id>`", exit_code);
  if (!id) return exit_code;
  const auto perch = find_perch(ctx, *id, exit_code);
  if (!perch) return exit_code;
  // With no flag given, the perch is kept.
  if (remove.value_or(false)) {
    const auto removed = ctx.store.remove(*id);
    if (!removed.is_ok()) return failure(ctx, removed.error);
    // Both STOPPED and SIGNED_OFF are printed on this path.
    say(ctx.err, "STOPPED:" + *id);
  } else {
    auto record = perch->read_record();
    // An unreadable record is replaced by a fresh one for this run, so signoff still goes ahead;
    // kiv_id is set to the given id either way.
    PerchRecord updated = record.is_ok() ? *record.value : fresh_record(ctx, *id);
    updated.kiv_id = *id;
    updated.state = std::string(kStateSignedOff);
    if (Status s = perch->write_record(updated); !s.is_ok()) return failure(ctx, s.message());
    if (Status s = perch->set_ready(false); !s.is_ok()) return failure(ctx, s.message());
    // The record and the ready flag are written before the stop wake. A failed wake only warns,
    // and the command still exits 0.
    if (Status s = send_wake(perch->fd(), WakeKind::kStop); !s.is_ok()) {
      say(ctx.err, "kiv: warning: " + s.message());
    }
  }
  say(ctx.err, "SIGNED_OFF:" + *id);
  return kExitOk;
}

}  // namespace

// Dispatches on the first argument and passes the rest on; an empty or unknown subcommand is a
// usage error.
int cmd_live(const Context& ctx, Args args) {
  if (args.empty()) return usage_error(ctx, "live needs a subcommand");
  const std::string& sub = args[0];
  const Args rest = args.subspan(1);
  if (sub == "commune") return commune(ctx, rest);
  if (sub == "psyche-download") return psyche_download(ctx, rest);
  if (sub == "signoff") return signoff(ctx, rest);
  return usage_error(ctx, "unknown live subcommand '" + sub + "'");
}

}  // namespace kiv
