/*
 * Maps the first argument to a command function through a fixed name table and runs it with a
 * context built for this invocation. Help words are answered before the environment is read, so
 * help works even when no home directory can be found. Only after a command name matches are the
 * environment and the perch store loaded into the context, which then goes to the command with the
 * command name dropped from its arguments.
 */
#include "kiv/dispatch.hpp"

#include <string_view>

#include "kiv/commands.hpp"

namespace kiv {
namespace {

using Command = int (*)(const Context&, Args);

struct CommandEntry {
  std::string_view name;
  Command run;
};

constexpr CommandEntry kCommands[] = {
    {"list", cmd_list},
    {"setup", cmd_setup},
    {"stop", cmd_stop},
    {"cleanup-session", cmd_cleanup_session},
    {"session-resume", cmd_session_resume},
    {"reboot", cmd_reboot},
    {"deliver", cmd_deliver},
    {"send", cmd_send},
    {"reply", cmd_reply},
    {"poll", cmd_poll},
    {"live", cmd_live},
};

bool is_help_word(std::string_view word) {
  return word == "help" || word == "--help" || word == "-h";
}

}  // namespace

int run_kiv(std::span<const std::string> args, const EnvLookup& lookup, Streams streams,
            std::int64_t caller_pid) {
  Context ctx{Environment{}, PerchStore{}, streams.in, streams.out, streams.err, caller_pid};
  if (args.empty()) return usage_error(ctx, "missing command");
  const std::string& name = args[0];
  if (is_help_word(name)) return write_all(ctx.out, usage_text()) ? kExitOk : kExitFailure;
  Command command = nullptr;
  for (const auto& entry : kCommands) {
    // The scan has no early break; the names in the table are distinct, so at most one entry
    // matches.
    if (entry.name == name) command = entry.run;
  }
  if (command == nullptr) return usage_error(ctx, "unknown command '" + name + "'");
  // `kiv setup --help` asks for the help; it never names a perch "--help".
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
    return write_all(ctx.out, usage_text()) ? kExitOk : kExitFailure;
  }
  auto env = read_environment(lookup);
  if (!env.is_ok()) return failure(ctx, env.error);
  ctx.env = std::move(*env.value);
  auto store = PerchStore::open(ctx.env.family_home, ctx.err);
  if (!store.is_ok()) return failure(ctx, store.error);
  ctx.store = std::move(*store.value);
  return command(ctx, args.subspan(1));
}

}  // namespace kiv
