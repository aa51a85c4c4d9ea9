#include "process/output_drain.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace process {
namespace {

constexpr std::size_t kChunk = 65536;

// Writes to a pipe whose reader has gone fail with EPIPE; the SIGPIPE that
// the write also raises is blocked for this thread and taken off it again,
// so it never reaches a process that does not ignore it.
ssize_t write_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t n = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (n < 0 && errno == EPIPE) {
    const int saved = errno;
    const timespec now{};
    ::sigtimedwait(&pipe_only, nullptr, &now);
    errno = saved;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n;
}

// Grows `buffer` for `extra` more bytes without ever reserving past `cap`,
// so a capped stream holds at most `cap` bytes of memory.
void append_within(std::string& buffer, const char* data, std::size_t extra, std::size_t cap) {
  const std::size_t needed = buffer.size() + extra;
  if (needed > buffer.capacity() && cap != OutputDrain::kUnlimited) {
    // A fresh string gets exactly the capacity asked for; reserve() on the
    // old one could round it up to twice its old size, past the cap.
    std::string grown;
    grown.reserve(std::min(cap, std::max(needed, buffer.capacity() * 2)));
    grown.append(buffer);
    buffer.swap(grown);
  }
  buffer.append(data, extra);
}

}  // namespace

std::string_view stream_name(Stream stream) {
  return stream == Stream::kStdout ? "stdout" : "stderr";
}

OutputDrain::OutputDrain(UniqueFd out, UniqueFd err, std::size_t max_bytes)
    : outputs_{std::move(out), std::move(err)}, max_bytes_(max_bytes) {}

void OutputDrain::feed_input(UniqueFd in, std::string bytes) {
  in_ = std::move(in);
  input_ = std::move(bytes);
  input_done_ = 0;
  if (!in_) return;
  // Only this end turns non-blocking: the child's end of a pipe is an open
  // file of its own.
  const int flags = ::fcntl(in_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in_.get(), F_SETFL, flags | O_NONBLOCK) < 0) in_.reset();
  if (input_.empty()) in_.reset();  // empty input: end of file at once
}

void OutputDrain::write_some() {
  const ssize_t n = write_without_sigpipe(in_.get(), std::string_view(input_).substr(input_done_));
  if (n < 0) {
    // A full pipe waits for the next round; anything else ends the input
    // (write errors are ignored: the child decides what it read).
    if (errno != EAGAIN && errno != EWOULDBLOCK) in_.reset();
    return;
  }
  input_done_ += static_cast<std::size_t>(n);
  if (input_done_ == input_.size()) in_.reset();
}

bool OutputDrain::read_some(std::size_t i) {
  if (chunk_.empty()) chunk_.resize(kChunk);
  std::vector<char>& chunk = chunk_;
  const ssize_t n =
      retry_eintr([&] { return ::read(outputs_[i].get(), chunk.data(), chunk.size()); });
  if (n == 0) {
    outputs_[i].reset();
    return true;
  }
  if (n < 0) {
    bytes_[i].clear();
    outputs_[i].reset();
    return true;
  }
  std::string& buffer = bytes_[i];
  const auto count = static_cast<std::size_t>(n);
  if (count > max_bytes_ - buffer.size()) {
    append_within(buffer, chunk.data(), max_bytes_ - buffer.size(), max_bytes_);
    overflowed_ = static_cast<Stream>(i);
    return false;
  }
  append_within(buffer, chunk.data(), count, max_bytes_);
  return true;
}

OutputDrain::Stop OutputDrain::pump(std::optional<Clock::time_point> deadline, int exit_fd,
                                    const std::function<bool()>& stop_when) {
  if (overflowed_) return Stop::kTooMuchOutput;
  for (;;) {
    if (stop_when && stop_when()) return Stop::kCondition;
    if (!output_open() && (exit_fd < 0 || exit_seen_)) {
      in_.reset();  // nobody is left to read it
      return Stop::kEnded;
    }
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return Stop::kDeadline;
      timeout_ms =
          static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
    }
    // Slots: 0 input, 1 stdout, 2 stderr, 3 exit.
    std::array<pollfd, 4> watch{};
    std::array<int, 4> slot{};
    nfds_t count = 0;
    const auto add = [&](int fd, short events, int which) {
      watch[count] = pollfd{fd, events, 0};
      slot[count++] = which;
    };
    if (in_) add(in_.get(), POLLOUT, 0);
    for (std::size_t i = 0; i < 2; ++i) {
      if (outputs_[i]) add(outputs_[i].get(), POLLIN, static_cast<int>(i) + 1);
    }
    if (exit_fd >= 0 && !exit_seen_) add(exit_fd, POLLIN, 3);
    const int ready = ::poll(watch.data(), count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing can be read any more; what could not be read counts as empty.
      for (std::size_t i = 0; i < 2; ++i) {
        if (outputs_[i]) bytes_[i].clear();
        outputs_[i].reset();
      }
      in_.reset();
      exit_seen_ = exit_seen_ || exit_fd >= 0;
      return Stop::kEnded;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (watch[k].revents == 0) continue;
      switch (slot[k]) {
        case 0:
          if (in_) write_some();
          break;
        case 3:
          exit_seen_ = true;
          break;
        default:
          if (!read_some(static_cast<std::size_t>(slot[k] - 1))) return Stop::kTooMuchOutput;
      }
    }
  }
}

}  // namespace process
