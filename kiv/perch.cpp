/*
 * Reads and writes the entries of one perch (the inbox directory, the ready marker and the
 * info.json record), each opened or stat'ed relative to the perch's directory descriptor fd() and
 * with the final name never followed as a symbolic link. replace_record writes a temporary file,
 * syncs it and renames it over the record, while change_ready creates or removes the marker.
 * write_record, set_ready and fill then sync the perch directory itself, so that the rename,
 * creation or removal reaches disk too. fill makes the inbox first, then the record, then ready,
 * so a perch marked ready already has both.
 */
#include "kiv/perch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

constexpr const char* kInboxName = "inbox";
constexpr const char* kReadyName = "ready";
constexpr const char* kRecordName = "info.json";

}  // namespace

bool Perch::has_inbox() const {
  struct stat st {};
  // A link or a plain file named inbox does not count, because the entry is stat'ed without being
  // followed.
  return ::fstatat(fd(), kInboxName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool Perch::is_ready() const {
  struct stat st {};
  // Any kind of entry named ready counts as the marker.
  return ::fstatat(fd(), kReadyName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<PerchRecord> Perch::read_record() const {
  using R = Result<PerchRecord>;
  const std::string what = "the record of perch " + id_;
  UniqueFd file(retry_eintr(
      [&] { return ::openat(fd(), kRecordName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); }));
  if (!file.valid()) return R::failure(system_error("cannot open " + what));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return R::failure(system_error("cannot read " + what));
  if (!S_ISREG(st.st_mode)) return R::failure("cannot read " + what + ": not a regular file");
  const auto content = read_all(file.get());
  if (!content) return R::failure(system_error("cannot read " + what));
  auto record = parse_record(*content);
  // The parser's error gains the perch id, so the message says whose record failed.
  if (!record.is_ok()) record.error = what + ": " + record.error;
  return record;
}

Status Perch::replace_record(const PerchRecord& record) const {
  // The temporary name carries the process id, so processes replacing the same record do not write
  // one file.
  const std::string temporary = std::string(kRecordName) + ".tmp-" + std::to_string(::getpid());
  UniqueFd file(retry_eintr([&] {
    return ::openat(fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    0600);
  }));
  if (!file.valid()) return Status::fail(system_error("cannot create the record of perch " + id_));
  Status written = write_all(file.get(), write_record_text(record))
                       ? sync_to_disk(file.get(), "the record of perch " + id_)
                       : Status::fail(system_error("cannot write the record of perch " + id_));
  // The file is closed before the rename, after the data has been synced.
  file.reset();
  if (written.is_ok() && ::renameat(fd(), temporary.c_str(), fd(), kRecordName) != 0) {
    written = Status::fail(system_error("cannot replace the record of perch " + id_));
  }
  // On any failure the temporary is removed, and the old record stays whole under its name.
  if (!written.is_ok()) ::unlinkat(fd(), temporary.c_str(), 0);
  return written;
}

Status Perch::change_ready(bool ready) const {
  if (ready) {
    UniqueFd file(retry_eintr([&] {
      return ::openat(fd(), kReadyName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }));
    if (!file.valid()) return Status::fail(system_error("cannot mark perch " + id_ + " ready"));
  } else if (::unlinkat(fd(), kReadyName, 0) != 0 && errno != ENOENT) {
    return Status::fail(system_error("cannot mark perch " + id_ + " not ready"));
  }
  return Status::ok();
}

Status Perch::write_record(const PerchRecord& record) const {
  if (Status s = replace_record(record); !s.is_ok()) return s;
  return sync_to_disk(fd(), "perch " + id_);
}

Status Perch::set_ready(bool ready) const {
  if (Status s = change_ready(ready); !s.is_ok()) return s;
  return sync_to_disk(fd(), "perch " + id_);
}

Status Perch::fill(const PerchRecord& record) const {
  // An existing inbox is accepted here; has_inbox then checks that it is a real directory, not a
  // link or a file.
  if (::mkdirat(fd(), kInboxName, 0700) != 0 && errno != EEXIST) {
    return Status::fail(system_error("cannot create the inbox of perch " + id_));
  }
  if (!has_inbox()) return Status::fail("the inbox of perch " + id_ + " is not a directory");
  if (Status s = replace_record(record); !s.is_ok()) return s;
  if (Status s = change_ready(true); !s.is_ok()) return s;
  return sync_to_disk(fd(), "perch " + id_);
}

}  // namespace kiv
