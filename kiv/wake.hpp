// Wakes a waiting poll without any polling on either side. The poll keeps a
// FIFO named "wake" open in its perch directory and blocks in poll(2) on it;
// a sender writes one byte into it after its message is in place. The FIFO is
// opened by the waiter for reading and writing, so it never reports end of
// file, and a sender that finds no reader (ENXIO) or no FIFO knows that nobody
// waits: the message stays in the inbox for the next poll.
//
// Where FIFOs cannot be made (vfat, exFAT, the Windows drives of WSL), "wake"
// is a plain file instead: senders append their byte to it and the waiter
// reads what was appended every kPolledWakeInterval. Wakes keep their meaning
// (a deferred send still wakes nobody); only their latency grows.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "kiv/sys.hpp"

namespace kiv {

inline constexpr const char* kWakeFifoName = "wake";
inline constexpr std::chrono::milliseconds kPolledWakeInterval{50};

enum class WakeKind : char {
  kMessage = 'M',  // a message was put into the inbox
  kStop = 'S',     // the perch is being stopped: the poll ends
};

// Writes one wake byte into the wake channel of the perch directory
// `perch_dir_fd`. Finding nobody waiting is success; only an unexpected
// failure is an error.
Status send_wake(int perch_dir_fd, WakeKind kind);

// The waiting side. Creating it makes (or replaces a stale) wake channel;
// destroying it removes the channel so that senders see at once that nobody
// waits.
class WakeListener {
 public:
  enum class Received { kNothing, kMessage, kStop };

  static Result<WakeListener> open(int perch_dir_fd);

  WakeListener(WakeListener&&) = default;
  WakeListener& operator=(WakeListener&&) = delete;
  ~WakeListener();

  // True when wakes must be looked for every kPolledWakeInterval; fd() then
  // never becomes readable by itself.
  bool polled() const { return !polled_because_.empty(); }
  // Why no FIFO could be made (the error's text), when polled().
  const std::string& polled_because() const { return polled_because_; }

  // Descriptor that becomes readable when a wake arrives (FIFO only).
  int fd() const { return channel_.get(); }

  // Reads every wake byte that has arrived; kStop wins over kMessage.
  Received take_wakes();

 private:
  WakeListener(UniqueFd dir, UniqueFd channel, std::string polled_because)
      : dir_(std::move(dir)),
        channel_(std::move(channel)),
        polled_because_(std::move(polled_because)) {}
  UniqueFd dir_;
  UniqueFd channel_;
  std::string polled_because_;
};

}  // namespace kiv
