#include "kiv/delivery.hpp"

#include "kiv/wake.hpp"

namespace kiv {

Status store_message(const PerchStore& store, const std::string& target, const Message& message,
                     WakeMode mode, int err_fd) {
  // One descriptor for both steps: the wake then goes to the perch whose
  // inbox got the message, even if the perch is being renamed away meanwhile.
  auto dir = store.open_perch_dir(target);
  if (!dir.is_ok()) return Status::fail(dir.error);
  auto spool = Spool::open(dir.value->get(), "inbox");
  if (!spool.is_ok()) return Status::fail(spool.error);
  auto stored = spool.value->put(message);
  if (!stored.is_ok()) return Status::fail(stored.error + " for perch " + target);
  if (mode == WakeMode::kWake) {
    if (Status woken = send_wake(dir.value->get(), WakeKind::kMessage); !woken.is_ok()) {
      say(err_fd, "kiv: warning: message stored, but " + woken.message());
    }
  }
  return Status::ok();
}

int deliver_from_input(const Context& ctx, const std::string& target, const std::string& sender,
                       WakeMode mode, std::string_view marker) {
  if (!ctx.store.exists(target)) return no_perch(ctx, target);
  auto body = read_all(ctx.in);
  if (!body) return failure(ctx, system_error("cannot read the message from standard input"));
  const Status stored =
      store_message(ctx.store, target, Message{sender, std::move(*body)}, mode, ctx.err);
  if (!stored.is_ok()) return failure(ctx, stored.message());
  say(ctx.err, std::string(marker) + target);
  return kExitOk;
}

}  // namespace kiv
