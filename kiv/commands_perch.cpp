// list, setup, stop, cleanup-session, session-resume and reboot.
#include <cstdio>

#include "kiv/commands.hpp"
#include "kiv/spool.hpp"

namespace kiv {
namespace {

// Gives the inbox's pending count as text, or "?" when the inbox cannot be opened or listed, so
// one broken perch still gets its listing line.
std::string pending_count(const Perch& perch) {
  auto spool = perch.inbox();
  if (!spool.is_ok()) return "?";
  auto names = spool.value->pending();
  return names.is_ok() ? std::to_string(names.value->size()) : "?";
}

// Removes one perch from the store and reports STOPPED:<id> on the error stream; a failed removal
// goes through failure, whose exit code is returned.
int stop_one(const Context& ctx, const std::string& id) {
  const auto removed = ctx.store.remove(id);
  if (!removed.is_ok()) return failure(ctx, removed.error);
  say(ctx.err, "STOPPED:" + id);
  return kExitOk;
}

}  // namespace

int cmd_list(const Context& ctx, Args args) {
  if (!args.empty()) return usage_error(ctx, "list takes no arguments");
  const auto ids = ctx.store.ids();
  if (ids.empty()) {
    say(ctx.err, "No kivs.");
    return kExitOk;
  }
  std::string listing;
  for (const auto& id : ids) {
    const auto perch = ctx.store.find(id);
    // A perch named by ids but no longer found is skipped without a message.
    if (!perch.is_ok()) continue;  // removed meanwhile
    const auto record = perch.value->read_record();
    // An unreadable record still gets a line, with state "unknown" and session "-".
    const std::string state = record.is_ok() ? record.value->state : "unknown";
    const std::string session =
        record.is_ok() && !record.value->session_id.empty() ? record.value->session_id : "-";
    const std::string pending = pending_count(*perch.value);
    // Each line goes through a fixed 512-byte buffer; snprintf cuts a longer line short.
    char line[512];
    std::snprintf(line, sizeof line, "%-24s %-10s %5s pending  session %s%s\n", id.c_str(),
                  state.c_str(), pending.c_str(), session.c_str(),
                  perch.value->is_ready() ? "" : "  (not ready)");
    listing += line;
  }
  // The whole listing is built first and then written with a single write_all call.
  if (!write_all(ctx.out, listing)) return failure(ctx, system_error("cannot write the listing"));
  return kExitOk;
}

int cmd_setup(const Context& ctx, Args args) {
  if (args.size() != 1) return usage_error(ctx, "setup takes exactly one <id>");
  const std::string& id = args[0];
  if (!check_id(ctx, "perch id", id)) return kExitUsage;
  auto made = ctx.store.create(fresh_record(ctx, id));
  if (!made.is_ok()) return failure(ctx, made.error);
  // A perch set up again keeps its waiting messages; listing them sweeps
  // what senders that died left half-written.
  if (auto spool = made.value->inbox(); spool.is_ok()) (void)spool.value->pending();
  say(ctx.err, "READY:" + id);
  return kExitOk;
}

int cmd_stop(const Context& ctx, Args args) {
  if (args.empty()) return usage_error(ctx, "stop needs an <id> or --all");
  // --all counts only as the sole argument; mixed with ids it falls to the loop below and is
  // rejected as an unknown option.
  if (args.size() == 1 && args[0] == "--all") {
    int exit_code = kExitOk;
    // Every perch is tried even after a failure; the exit code becomes failure if any removal
    // failed.
    for (const auto& id : ctx.store.ids()) {
      if (stop_one(ctx, id) != kExitOk) exit_code = kExitFailure;
    }
    // "all" is a promise: after a failure the failures' messages speak alone.
    if (exit_code == kExitOk) say(ctx.err, "STOPPED:all");
    return exit_code;
  }
  // All ids are checked before any is stopped, so one bad argument stops nothing.
  for (const auto& id : args) {
    if (id.starts_with("--")) return usage_error(ctx, "stop: unknown option '" + id + "'");
    if (!check_id(ctx, "perch id", id)) return kExitUsage;
  }
  int exit_code = kExitOk;
  for (const auto& id : args) {
    if (stop_one(ctx, id) != kExitOk) exit_code = kExitFailure;
  }
  return exit_code;
}

int cmd_cleanup_session(const Context& ctx, Args args) {
  if (!args.empty()) return usage_error(ctx, "cleanup-session takes no arguments");
  // Without a session id no record could match, so the command succeeds without doing anything.
  if (ctx.env.session_id.empty()) {
    say(ctx.err, "kiv: KIV_SESSION_ID is not set; nothing to clean up");
    return kExitOk;
  }
  int exit_code = kExitOk;
  int cleaned = 0;
  for (const auto& id : ctx.store.ids()) {
    const auto record = ctx.store.read_record(id);
    // Perches whose record cannot be read are left alone, since their session cannot be compared.
    if (!record.is_ok() || record.value->session_id != ctx.env.session_id) continue;
    if (stop_one(ctx, id) == kExitOk) {
      ++cleaned;
    } else {
      exit_code = kExitFailure;
    }
  }
  // The count covers only successful stops and is printed even when some failed.
  say(ctx.err, "CLEANED:" + std::to_string(cleaned));
  return exit_code;
}

int cmd_session_resume(const Context& ctx, Args args) {
  if (!args.empty()) return usage_error(ctx, "session-resume takes no arguments");
  std::string out;
  // Prints every perch not judged a worker to standard output, one id per line.
  for (const auto& id : ctx.store.ids()) {
    const auto record = ctx.store.read_record(id);
    // A perch without a readable record is still judged by its name.
    PerchRecord judged = record.is_ok() ? *record.value : PerchRecord{};
    judged.kiv_id = id;
    if (is_worker(judged)) continue;
    out += id;
    out += '\n';
  }
  // The note goes to the error stream; standard output still gets the empty write, so a reader of
  // ids sees none.
  if (out.empty()) say(ctx.err, "No resumable kivs.");
  if (!write_all(ctx.out, out)) return failure(ctx, system_error("cannot write the perch ids"));
  return kExitOk;
}

int cmd_reboot(const Context& ctx, Args args) {
  // With no argument the perch is resolved from the session, as the sender of send is.
  if (args.size() > 1) return usage_error(ctx, "reboot takes at most one <id>");
  int exit_code = kExitOk;
  const auto given = args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
  const auto id = own_perch_id(ctx, given, "name your perch: `kiv reboot <your id>`", exit_code);
  if (!id) return exit_code;
  // The perch must already exist; reboot never sets up a new id.
  const auto perch = find_perch(ctx, *id, exit_code);
  if (!perch) return exit_code;
  // The perch joins the caller's session, so that a session resumed under a
  // new id finds it again; without a session the recorded one is kept.
  PerchRecord record = fresh_record(ctx, *id);
  if (const auto old = perch->read_record(); old.is_ok() && record.session_id.empty()) {
    record.session_id = old.value->session_id;
  }
  // create is called on an existing perch here, as when setup is run again.
  if (auto made = ctx.store.create(record); !made.is_ok()) return failure(ctx, made.error);
  say(ctx.err, "READY:" + *id);
  return kExitOk;
}

}  // namespace kiv
