#include "kiv/delivery.hpp"

#include "kiv/wake.hpp"

namespace kiv {

Status store_message(const Perch& target, const Message& message, WakeMode mode, int err_fd) {
  // One descriptor for both steps: the wake then goes to the perch whose
  // inbox got the message, even if the perch is being renamed away meanwhile.
  auto spool = target.inbox();
  if (!spool.is_ok()) return Status::fail(spool.error);
  auto stored = spool.value->put(message);
  if (!stored.is_ok()) return Status::fail(stored.error + " for perch " + target.id());
  if (mode == WakeMode::kWake) {
    if (Status woken = send_wake(target.fd(), WakeKind::kMessage); !woken.is_ok()) {
      say(err_fd, "kiv: warning: message stored, but " + woken.message());
    }
  }
  return Status::ok();
}

int deliver_from_input(const Context& ctx, const std::string& target, const std::string& sender,
                       WakeMode mode, std::string_view marker) {
  int exit_code = kExitOk;
  const auto perch = find_perch(ctx, target, exit_code);
  if (!perch) return exit_code;
  auto body = read_all(ctx.in);
  if (!body) return failure(ctx, system_error("cannot read the message from standard input"));
  const Status stored = store_message(*perch, Message{sender, std::move(*body)}, mode, ctx.err);
  if (!stored.is_ok()) return failure(ctx, stored.message());
  say(ctx.err, std::string(marker) + target);
  return kExitOk;
}

}  // namespace kiv
