#pragma once
// Moving bytes between this process and a running child: its standard
// input fed from a buffer, both outputs read into buffers at the same time
// (one poll(2) loop, so a child that writes much to one stream never blocks
// on the other), optionally watching for the child's exit, until an end, a
// condition, a deadline or a byte cap.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/unique_fd.hpp"

namespace process {

enum class Stream { kStdout = 0, kStderr = 1 };

// "stdout" or "stderr".
std::string_view stream_name(Stream stream);

class OutputDrain {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kUnlimited = SIZE_MAX;

  // Why pump() returned.
  enum class Stop {
    kEnded,          // both outputs are at their end (and the exit was seen, when watched)
    kCondition,      // the caller's condition holds
    kDeadline,       // the deadline came first
    kTooMuchOutput,  // a stream passed the byte cap (see overflowed())
  };

  // Reads `out` and `err` (either may be empty: nothing to read). A stream
  // may hold at most `max_bytes`; a read error leaves its buffer empty.
  OutputDrain(UniqueFd out, UniqueFd err, std::size_t max_bytes = kUnlimited);

  // Feeds `bytes` to the child's standard input `in` while pumping and
  // closes it after the last byte. A child that stops reading ends the
  // input without an error (and without a SIGPIPE for this process).
  void feed_input(UniqueFd in, std::string bytes);
  bool input_open() const { return static_cast<bool>(in_); }
  void close_input() { in_.reset(); }

  // Moves bytes until one of the reasons of Stop. `exit_fd`, when not -1,
  // turns readable when the child has ended (a pidfd); the end then also
  // waits for it. `stop_when` is checked before the first wait and after
  // every read. Without a deadline it waits as long as it takes.
  Stop pump(std::optional<Clock::time_point> deadline, int exit_fd = -1,
            const std::function<bool()>& stop_when = nullptr);

  const std::string& bytes(Stream stream) const { return bytes_[index(stream)]; }
  std::string take(Stream stream) { return std::move(bytes_[index(stream)]); }
  bool output_open() const { return outputs_[0] || outputs_[1]; }
  // Whether the watched exit descriptor has been seen readable.
  bool exit_seen() const { return exit_seen_; }
  // The stream that passed the cap, if one did.
  std::optional<Stream> overflowed() const { return overflowed_; }

 private:
  static std::size_t index(Stream stream) { return static_cast<std::size_t>(stream); }
  void write_some();
  // False when the stream passed the cap.
  bool read_some(std::size_t i);

  UniqueFd in_;
  std::string input_;
  std::size_t input_done_ = 0;
  UniqueFd outputs_[2];
  std::string bytes_[2];
  // What one read takes, on the heap: a test's thread may have a small stack.
  std::vector<char> chunk_;
  std::size_t max_bytes_;
  bool exit_seen_ = false;
  std::optional<Stream> overflowed_;
};

}  // namespace process
