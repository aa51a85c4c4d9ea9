// The message spool of one perch: its inbox directory. Each message is one
// file, written and synced under a dot-prefixed temporary name and renamed
// into place, so a reader never sees half a message, not even after a crash.
// File names sort in arrival order: a sender names its message under the
// inbox's lock, after every message still waiting, whatever the clock says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "kiv/sys.hpp"

namespace kiv {

// "<20-digit arrival stamp>-<10-digit pid>-<10-digit counter>.msg"
std::string message_file_name(std::uint64_t stamp, std::uint64_t pid, std::uint64_t counter);

// The arrival stamp of the next message: `clock_ns`, the real-time clock in ns since
// 1970, but always past the stamp of `last_waiting` (the last message name in
// the inbox, empty when none), so that a clock stepped back cannot put a new
// message before one still waiting.
std::uint64_t next_arrival_stamp(std::uint64_t clock_ns, std::string_view last_waiting);

// True for names that message_file_name() can produce (digits and dashes in
// the right places); everything else in an inbox is ignored.
bool is_message_file_name(std::string_view name);

struct Message {
  std::string sender;
  std::string body;
};

// File content: "from <sender>\n" followed by the body, byte for byte.
std::string encode_message(const Message& message);
Result<Message> decode_message(std::string_view content);

// How a poll prints a message: the body, a newline if the body does not end
// in one, then "__REPLY_TO__:<sender>\n". A body line that begins with the
// marker, after any number of backslashes, gets one backslash more in front,
// so that no body can pass for the sender line of another sender.
std::string format_for_output(const Message& message);

class Spool {
 public:
  // Opens an inbox directory relative to `dir_fd` (AT_FDCWD for a path).
  static Result<Spool> open(int dir_fd, const std::string& inbox);

  // Stores a message durably (file and inbox synced) and returns its file name.
  Result<std::string> put(const Message& message) const;

  // Names of the waiting messages, in arrival order. On the way it removes
  // the temporary files of senders that died before publishing (a live
  // sender's file is never touched: it holds a lock on it).
  Result<std::vector<std::string>> pending() const;

  // Reads one message. error_code is ENOENT when it has been taken already,
  // and 0 when the file can never be read as a message (no sender line, or
  // not a regular file); other errors may pass.
  Result<Message> read(const std::string& name) const;

  Status remove(const std::string& name) const;

  // Moves a message that can never be read out of the way, under a name that
  // is no message name; returns that name.
  Result<std::string> set_aside(const std::string& name) const;

 private:
  explicit Spool(UniqueFd dir) : dir_(std::move(dir)) {}
  UniqueFd dir_;
};

}  // namespace kiv
