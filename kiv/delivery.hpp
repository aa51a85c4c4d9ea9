// Putting a message into a perch's inbox and waking its poll.
#pragma once

#include <string>
#include <string_view>

#include "kiv/cli.hpp"
#include "kiv/spool.hpp"

namespace kiv {

enum class WakeMode { kWake, kDeferred };

// Stores `message` in the inbox of `target` and, with kWake, wakes a waiting
// poll. A wake that fails is reported as a warning on `err_fd`: the message
// is stored and the next poll prints it, so the delivery still succeeded.
Status store_message(const Perch& target, const Message& message, WakeMode mode, int err_fd);

// The body of deliver, send and reply: checks that the target exists, reads
// the body from standard input, stores it and writes "<marker><target>".
int deliver_from_input(const Context& ctx, const std::string& target, const std::string& sender,
                       WakeMode mode, std::string_view marker);

}  // namespace kiv
