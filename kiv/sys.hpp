// Thin wrappers over the POSIX calls that kiv uses: EINTR retry, owned file
// descriptors, whole reads and writes, and the result types every part returns.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

// Retries a system call that failed with EINTR. A signal that arrives while a
// call blocks must not turn into a spurious failure, so every call site that
// can block goes through here rather than repeating the loop.
template <typename Call>
auto retry_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result == -1 && errno == EINTR) continue;
    return result;
  }
}

// Outcome of an operation that returns nothing: empty message on success.
class Status {
 public:
  static Status ok() { return Status{}; }
  static Status fail(std::string message) { return Status{std::move(message)}; }
  bool is_ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : message_(std::move(message)) {
    if (message_.empty()) message_ = "unknown error";
  }
  std::string message_;
};

// A value or an error message naming what failed.
template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;
  int error_code = 0;  // errno of the failing call, 0 when not a system error

  static Result success(T v) { return Result{std::move(v), {}, 0}; }
  static Result failure(std::string message, int code = 0) {
    return Result{std::nullopt, std::move(message), code};
  }
  bool is_ok() const { return value.has_value(); }
};

// Owns one file descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// strerror text of an errno value.
std::string errno_text(int err);

// "<what>: <strerror(errno)>", read from the current errno.
std::string system_error(std::string_view what);

// Writes every byte, retrying short writes and EINTR. False with errno set on failure.
bool write_all(int fd, std::string_view data);

// Reads until end of file. nullopt with errno set on failure.
std::optional<std::string> read_all(int fd);

// Makes what was written to `fd` durable: a file's data, or a directory's
// entries (a file renamed into it, a directory made in it).
Status sync_to_disk(int fd, std::string_view what);

// renameat within `dir_fd` that never replaces: fails with EEXIST when `to`
// exists. Where the file system cannot refuse a replacement itself, the check
// comes first; that is free of races only for callers that hold a lock every
// writer of the directory takes. 0, or -1 with errno set.
int rename_no_replace(int dir_fd, const char* from, const char* to);

// Writes a line (newline appended) to a stream descriptor; errors are ignored
// because there is nowhere left to report them.
void write_line(int fd, std::string_view text);

}  // namespace kiv
