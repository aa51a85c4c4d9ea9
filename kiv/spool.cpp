#include "kiv/spool.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>

namespace kiv {
namespace {

constexpr std::string_view kFromPrefix = "from ";
constexpr std::string_view kSuffix = ".msg";
constexpr std::size_t kTimeDigits = 20;
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kCounterDigits = 10;
constexpr std::string_view kSetAsideSuffix = ".bad";
// Tries at a free temporary or message name before giving up; names are
// unique by construction, so more than one try means a stray file.
constexpr int kNameAttempts = 100;
constexpr std::string_view kReplyMarker = "__REPLY_TO__:";

// A body line that a reader could take for the sender line: the marker after
// zero or more backslashes.
bool looks_like_reply_line(std::string_view line) {
  const std::size_t text = std::min(line.find_first_not_of('\\'), line.size());
  return line.substr(text).starts_with(kReplyMarker);
}

// The body with one more backslash in front of every line that looks like
// the sender line, so that the poll's own marker lines are the only plain ones
// and a reader can undo it by taking one backslash off such lines.
void append_escaped_body(std::string& out, std::string_view body) {
  while (!body.empty()) {
    const std::size_t end = std::min(body.find('\n'), body.size());
    const std::string_view line = body.substr(0, end);
    if (looks_like_reply_line(line)) out += '\\';
    out += line;
    if (end < body.size()) out += '\n';
    body.remove_prefix(std::min(end + 1, body.size()));
  }
}

std::uint64_t realtime_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Holds the inbox's lock: senders name and publish their messages one at a
// time. Where the file system has no locks, senders go on without one; their
// renames still never replace a message.
class InboxLock {
 public:
  explicit InboxLock(int inbox_fd) : fd_(inbox_fd) {
    locked_ = retry_eintr([&] { return ::flock(fd_, LOCK_EX); }) == 0;
  }
  ~InboxLock() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  InboxLock(const InboxLock&) = delete;
  InboxLock& operator=(const InboxLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

// ".<pid>-<counter>.tmp": a sender's message before it is published.
bool is_temporary_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return false;
  const std::string_view middle = name.substr(1, name.size() - 1 - 4);
  const std::size_t dash = middle.find('-');
  return dash != std::string_view::npos && all_digits(middle.substr(0, dash)) &&
         all_digits(middle.substr(dash + 1));
}

// Removes the temporary file `name` when its writer is gone. A sender holds
// a lock on its temporary file until the file is published, and the lock
// goes with the process; a file that can be locked here was left by a
// sender that died. Where the file system has no locks, nothing is removed.
void remove_if_abandoned(int dir_fd, const char* name) {
  const UniqueFd file(retry_eintr(
      [&] { return ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); }));
  if (!file.valid()) return;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (retry_eintr([&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); }) != 0) return;
  ::unlinkat(dir_fd, name, 0);
}

std::uint64_t stamp_of(std::string_view name) {
  std::uint64_t stamp = 0;
  std::from_chars(name.data(), name.data() + std::min(name.size(), kTimeDigits), stamp);
  return stamp;
}

}  // namespace

std::uint64_t next_arrival_stamp(std::uint64_t clock_ns, std::string_view last_waiting) {
  if (last_waiting.empty()) return clock_ns;
  return std::max(clock_ns, stamp_of(last_waiting) + 1);
}

std::string message_file_name(std::uint64_t stamp, std::uint64_t pid, std::uint64_t counter) {
  char name[80];
  std::snprintf(name, sizeof name, "%020llu-%010llu-%010llu.msg",
                static_cast<unsigned long long>(stamp), static_cast<unsigned long long>(pid),
                static_cast<unsigned long long>(counter % 10'000'000'000ull));
  return name;
}

bool is_message_file_name(std::string_view name) {
  constexpr std::size_t kLength = kTimeDigits + 1 + kPidDigits + 1 + kCounterDigits + 4;
  if (name.size() != kLength || !name.ends_with(kSuffix)) return false;
  if (name[kTimeDigits] != '-' || name[kTimeDigits + 1 + kPidDigits] != '-') return false;
  return all_digits(name.substr(0, kTimeDigits)) &&
         all_digits(name.substr(kTimeDigits + 1, kPidDigits)) &&
         all_digits(name.substr(kTimeDigits + 1 + kPidDigits + 1, kCounterDigits));
}

std::string encode_message(const Message& message) {
  std::string content;
  content.reserve(kFromPrefix.size() + message.sender.size() + 1 + message.body.size());
  content += kFromPrefix;
  content += message.sender;
  content += '\n';
  content += message.body;
  return content;
}

Result<Message> decode_message(std::string_view content) {
  const std::size_t newline = content.find('\n');
  if (!content.starts_with(kFromPrefix) || newline == std::string_view::npos) {
    return Result<Message>::failure("message has no sender line");
  }
  Message message;
  message.sender = std::string(content.substr(kFromPrefix.size(), newline - kFromPrefix.size()));
  message.body = std::string(content.substr(newline + 1));
  return Result<Message>::success(std::move(message));
}

std::string format_for_output(const Message& message) {
  std::string out;
  out.reserve(message.body.size() + message.sender.size() + 16);
  append_escaped_body(out, message.body);
  if (out.empty() || out.back() != '\n') out += '\n';
  out += kReplyMarker;
  out += message.sender;
  out += '\n';
  return out;
}

Result<Spool> Spool::open(int dir_fd, const std::string& inbox) {
  UniqueFd dir(retry_eintr([&] {
    return ::openat(dir_fd, inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (!dir.valid()) {
    const int err = errno;
    return Result<Spool>::failure(system_error("cannot open inbox " + inbox), err);
  }
  return Result<Spool>::success(Spool(std::move(dir)));
}

Result<std::string> Spool::put(const Message& message) const {
  using R = Result<std::string>;
  static std::atomic<std::uint64_t> counter{0};
  const auto pid = static_cast<std::uint64_t>(::getpid());
  std::string temporary;
  UniqueFd file;
  for (int attempt = 0; !file.valid(); ++attempt) {
    temporary = "." + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp";
    file = UniqueFd(retry_eintr([&] {
      return ::openat(dir_.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }));
    if (!file.valid() && (errno != EEXIST || attempt == kNameAttempts)) {
      return R::failure(system_error("cannot create message file"));
    }
    // Locked while this process lives, so that no sweep takes it for a dead
    // sender's file. A sweep that came between creating and locking has
    // removed it: then it has no link left, and another name is tried.
    if (file.valid() && retry_eintr([&] { return ::flock(file.get(), LOCK_EX); }) == 0) {
      struct stat st {};
      if (::fstat(file.get(), &st) == 0 && st.st_nlink == 0) file.reset();
    }
  }
  // Synced before it gets its name: a message that can be seen is whole. The
  // file stays open (and locked) until it is published.
  Status written = write_all(file.get(), encode_message(message))
                       ? sync_to_disk(file.get(), "message file")
                       : Status::fail(system_error("cannot write message file"));
  std::string name;
  if (written.is_ok()) {
    const InboxLock lock(dir_.get());
    auto waiting = pending();
    if (!waiting.is_ok()) {
      written = Status::fail(waiting.error);
    } else {
      std::uint64_t stamp =
          next_arrival_stamp(realtime_ns(), waiting.value->empty() ? "" : waiting.value->back());
      for (int attempt = 0;; ++attempt, ++stamp) {
        name = message_file_name(stamp, pid, counter++);
        if (rename_no_replace(dir_.get(), temporary.c_str(), name.c_str()) == 0) break;
        if (errno != EEXIST || attempt == kNameAttempts) {
          written = Status::fail(system_error("cannot move message into the inbox"));
          break;
        }
      }
    }
  }
  if (!written.is_ok()) {
    ::unlinkat(dir_.get(), temporary.c_str(), 0);
    return R::failure(written.message());
  }
  file.reset();
  if (Status synced = sync_to_disk(dir_.get(), "inbox"); !synced.is_ok()) {
    return R::failure(synced.message());
  }
  return R::success(name);
}

Result<std::vector<std::string>> Spool::pending() const {
  using R = Result<std::vector<std::string>>;
  // A fresh descriptor each time: readdir on one handle would not see files
  // that arrived since it was first read.
  const int fd = ::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return R::failure(system_error("cannot read inbox"));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const std::string error = system_error("cannot read inbox");
    ::close(fd);
    return R::failure(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_message_file_name(entry->d_name)) {
      names.emplace_back(entry->d_name);
    } else if (is_temporary_name(entry->d_name)) {
      remove_if_abandoned(dir_.get(), entry->d_name);
      errno = 0;  // only readdir's own error counts
    }
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) {
    errno = read_error;
    return R::failure(system_error("cannot read inbox"));
  }
  std::sort(names.begin(), names.end());
  return R::success(std::move(names));
}

Result<Message> Spool::read(const std::string& name) const {
  using R = Result<Message>;
  // O_NONBLOCK: a FIFO under a message name must not block the reader.
  UniqueFd file(retry_eintr([&] {
    return ::openat(dir_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  }));
  struct stat st {};
  if (!file.valid()) {
    const int err = errno;
    if (err == ELOOP) return R::failure("message " + name + " is a symbolic link");
    return R::failure(system_error("cannot open message " + name), err);
  }
  if (::fstat(file.get(), &st) != 0) {
    const int err = errno;
    return R::failure(system_error("cannot read message " + name), err);
  }
  if (!S_ISREG(st.st_mode)) return R::failure("message " + name + " is not a regular file");
  auto content = read_all(file.get());
  if (!content) {
    const int err = errno;
    return R::failure(system_error("cannot read message " + name), err);
  }
  auto message = decode_message(*content);
  if (!message.is_ok()) message.error = "message " + name + ": " + message.error;
  return message;
}

Status Spool::remove(const std::string& name) const {
  if (::unlinkat(dir_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return Status::fail(system_error("cannot remove message " + name));
  }
  return Status::ok();
}

Result<std::string> Spool::set_aside(const std::string& name) const {
  const std::string aside = name + std::string(kSetAsideSuffix);
  if (rename_no_replace(dir_.get(), name.c_str(), aside.c_str()) != 0) {
    const int err = errno;
    return Result<std::string>::failure(system_error("cannot move " + name + " aside"), err);
  }
  return Result<std::string>::success(aside);
}

}  // namespace kiv
