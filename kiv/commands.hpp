// One function per command; each takes the arguments after the command name
// and returns the process exit code.
#pragma once

#include "kiv/cli.hpp"

namespace kiv {

int cmd_list(const Context& ctx, Args args);
int cmd_setup(const Context& ctx, Args args);
int cmd_stop(const Context& ctx, Args args);
int cmd_cleanup_session(const Context& ctx, Args args);
int cmd_session_resume(const Context& ctx, Args args);
int cmd_reboot(const Context& ctx, Args args);

int cmd_deliver(const Context& ctx, Args args);
int cmd_send(const Context& ctx, Args args);
int cmd_reply(const Context& ctx, Args args);

int cmd_poll(const Context& ctx, Args args);

int cmd_live(const Context& ctx, Args args);

}  // namespace kiv
