// deliver, send and reply.
#include <optional>

#include "kiv/commands.hpp"
#include "kiv/delivery.hpp"

namespace kiv {
namespace {

// Returns the positional argument at index i, or nullopt past the end, so a missing sender reaches
// own_perch_id as absent rather than as an error.
std::optional<std::string> nth(const SplitArgs& split, std::size_t i) {
  if (i < split.positional.size()) return split.positional[i];
  return std::nullopt;
}

// Shared shape of the three: <target> [<sender>], sender resolved when absent.
int send_like(const Context& ctx, Args args, std::string_view name, bool allow_deferred,
              std::string_view hint, std::string_view marker) {
  std::string problem;
  // Only send passes --deferred as a known option to split_args; deliver and reply pass an empty
  // option list.
  const auto split =
      allow_deferred ? split_args(args, {"--deferred"}, problem) : split_args(args, {}, problem);
  if (!split) return usage_error(ctx, problem);
  if (split->positional.empty()) return usage_error(ctx, std::string(name) + ": missing <target>");
  // At most two positionals are taken: the target and an optional sender.
  if (split->positional.size() > 2) {
    return usage_error(ctx, std::string(name) + ": too many arguments");
  }
  const std::string& target = split->positional[0];
  if (!check_id(ctx, "perch id", target)) return kExitUsage;
  int exit_code = kExitOk;
  // With no second positional the sender is resolved from the caller's session; when that fails
  // own_perch_id sets exit_code, which is returned as it is.
  const auto sender = own_perch_id(ctx, nth(*split, 1), hint, exit_code);
  if (!sender) return exit_code;
  // Without --deferred the target's waiting poll is woken; deferred only stores the message.
  const WakeMode mode = split->has("--deferred") ? WakeMode::kDeferred : WakeMode::kWake;
  return deliver_from_input(ctx, target, *sender, mode, marker);
}

}  // namespace

// deliver and send both report SENT:; they differ only in the hint and in whether --deferred is
// accepted.
int cmd_deliver(const Context& ctx, Args args) {
  return send_like(ctx, args, "deliver", false,
                   "name the sender: `kiv deliver <target> <your id>`, or use "
                   "`kiv send <target> <your id>`",
                   "SENT:");
}

int cmd_send(const Context& ctx, Args args) {
  return send_like(ctx, args, "send", true, "name the sender: `kiv send <target> <your id>`",
                   "SENT:");
}

int cmd_reply(const Context& ctx, Args args) {
  return send_like(ctx, args, "reply", false, "name yourself: `kiv reply <to> <your id>`",
                   "REPLIED:");
}

}  // namespace kiv
