#pragma once
// Where report text goes: a file descriptor for the real console and log
// file, or a string in tests. Every failure to write is an IoError.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace runner {

// "<system message> (os error N)" for an errno value; safe on any thread.
std::string describe_errno(int err);

// A failed write or flush of report output; what() is the diagnostic text.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  //! Writes all bytes of `text` as one piece, or throws IoError.
  virtual void write(std::string_view text) = 0;
  //! Pushes buffered bytes out, or throws IoError.
  virtual void flush() = 0;
  //! Whether the sink is a terminal (for automatic colour).
  virtual bool is_terminal() const { return false; }
};

// Unbuffered writes to a file descriptor it does not own (stdout, stderr).
// A write that the reader does not take waits for it until a stop signal
// comes (runner/base/stop_notice.hpp), and at most a short grace after it;
// then it fails with an IoError.
class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view text) override;
  void flush() override {}
  bool is_terminal() const override;
  int fd() const { return fd_; }

 private:
  // Whether a write can wait for a reader: never (a file), it says so
  // itself when asked with RWF_NOWAIT (a pipe, a socket), or only poll()
  // tells (a terminal, or a pipe of a kernel without the flag).
  enum class Waits { kNever, kAsk, kPoll };
  Waits waits_for_reader() const;

  int fd_;
  std::optional<Waits> waits_;  // found at the first write
};

// Passes everything on to a sink it does not own (the console, for writers
// that own their sink).
class SinkRef final : public OutputSink {
 public:
  explicit SinkRef(OutputSink& target) : target_(target) {}
  void write(std::string_view text) override { target_.write(text); }
  void flush() override { target_.flush(); }
  bool is_terminal() const override { return target_.is_terminal(); }

 private:
  OutputSink& target_;
};

// A file created (or, a regular one, emptied) at construction and closed at
// destruction. A device or FIFO is written as it is.
class FileSink final : public OutputSink {
 public:
  // Throws IoError when the file cannot be created.
  explicit FileSink(const std::string& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(std::string_view text) override;
  void flush() override {}

 private:
  int fd_ = -1;
};

// Collects everything in memory; can be told to fail after a number of bytes
// to exercise I/O error paths.
class StringSink final : public OutputSink {
 public:
  void write(std::string_view text) override;
  void flush() override;
  bool is_terminal() const override { return terminal_; }
  const std::string& str() const { return text_; }
  void fail_after(std::size_t bytes) { fail_after_ = bytes; }
  void set_terminal(bool terminal) { terminal_ = terminal; }

 private:
  std::string text_;
  std::optional<std::size_t> fail_after_;
  bool terminal_ = false;
};

}  // namespace runner
