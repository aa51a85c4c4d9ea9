// Wakes a waiting poll without any polling on either side. The poll keeps a
// FIFO named "wake" open in its perch directory and blocks in poll(2) on it;
// a sender writes one byte into it after its message is in place. The FIFO is
// opened by the waiter for reading and writing, so it never reports end of
// file, and a sender that finds no reader (ENXIO) or no FIFO knows that nobody
// waits: the message stays in the inbox for the next poll.
#pragma once

#include <string_view>

#include "kiv/sys.hpp"

namespace kiv {

inline constexpr const char* kWakeFifoName = "wake";

enum class WakeKind : char {
  kMessage = 'M',  // a message was put into the inbox
  kStop = 'S',     // the perch is being stopped: the poll ends
};

// Writes one wake byte into the FIFO of the perch directory `perch_dir_fd`.
// Finding nobody waiting is success; only an unexpected failure is an error.
Status send_wake(int perch_dir_fd, WakeKind kind);

// The waiting side. Creating it makes (or replaces a stale) FIFO; destroying
// it removes the FIFO so that senders see at once that nobody waits.
class WakeListener {
 public:
  enum class Received { kNothing, kMessage, kStop };

  static Result<WakeListener> open(int perch_dir_fd);

  WakeListener(WakeListener&&) = default;
  WakeListener& operator=(WakeListener&&) = delete;
  ~WakeListener();

  // Descriptor that becomes readable when a wake arrives.
  int fd() const { return fifo_.get(); }

  // Reads every wake byte that has arrived; kStop wins over kMessage.
  Received take_wakes();

 private:
  WakeListener(UniqueFd dir, UniqueFd fifo) : dir_(std::move(dir)), fifo_(std::move(fifo)) {}
  UniqueFd dir_;
  UniqueFd fifo_;
};

}  // namespace kiv
