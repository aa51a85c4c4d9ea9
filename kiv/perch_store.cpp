#include "kiv/perch_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kiv/ids.hpp"
#include "kiv/remove_tree.hpp"
#include "kiv/wake.hpp"

namespace kiv {
namespace {

constexpr const char* kKiveryName = "kivery";
// A perch being removed by a stop, renamed out of the way first.
constexpr std::string_view kRemovingPrefix = ".removing-";

// Why `st` (of `path`, not followed) is no directory of the user's; empty
// when it is one.
std::string refusal(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return path + " is not a directory";
  if (st.st_uid != ::geteuid()) {
    return path + " is owned by user " + std::to_string(st.st_uid) + ", not by you (user " +
           std::to_string(::geteuid()) + ")";
  }
  return {};
}

struct CheckedDir {
  UniqueFd fd;
  int error_code = 0;   // errno of a failed open; ENOENT when missing
  std::string refused;  // set when the entry exists but is no directory of the user's
};

// Opens `name` in `parent_fd` as a real directory owned by the user.
CheckedDir open_checked_dir(int parent_fd, const std::string& name, const std::string& path) {
  CheckedDir dir;
  dir.fd = UniqueFd(retry_eintr([&] {
    return ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  struct stat st {};
  if (dir.fd.valid()) {
    if (::fstat(dir.fd.get(), &st) != 0) {
      dir.error_code = errno;
      dir.fd.reset();
      return dir;
    }
  } else {
    dir.error_code = errno;
    // ELOOP or ENOTDIR: a link or some other file under that name.
    if (dir.error_code != ELOOP && dir.error_code != ENOTDIR) return dir;
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      dir.error_code = errno;
      return dir;
    }
  }
  dir.refused = refusal(path, st);
  if (!dir.refused.empty()) dir.fd.reset();
  return dir;
}

}  // namespace

Result<PerchStore> PerchStore::open(std::string family_home, int warn_fd) {
  using R = Result<PerchStore>;
  const std::string kivery = family_home + "/" + kKiveryName;
  UniqueFd home(
      retry_eintr([&] { return ::open(family_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!home.valid()) {
    // Nothing there (or a file in its place, which create() reports): no perches.
    if (errno == ENOENT || errno == ENOTDIR) {
      return R::success(PerchStore(std::move(family_home), {}, warn_fd));
    }
    return R::failure(system_error("cannot open " + family_home));
  }
  CheckedDir dir = open_checked_dir(home.get(), kKiveryName, kivery);
  if (!dir.refused.empty()) {
    return R::failure(dir.refused + "; kiv keeps perches only in a directory of your own");
  }
  if (!dir.fd.valid() && dir.error_code != ENOENT) {
    errno = dir.error_code;
    return R::failure(system_error("cannot open " + kivery));
  }
  PerchStore store(std::move(family_home), std::move(dir.fd), warn_fd);
  store.sweep_removals();
  return R::success(std::move(store));
}

void PerchStore::sweep_removals() const {
  if (!kivery_.valid()) return;
  // A descriptor of its own: reading must not move the kivery's offset.
  const int fd =
      retry_eintr([&] { return ::openat(kivery_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(kRemovingPrefix))
      left.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : left) {
    const UniqueFd doomed(retry_eintr([&] {
      return ::openat(kivery_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }));
    // Locked: its stop is still at work. Where there are no locks, nothing
    // is taken for abandoned.
    if (!doomed.valid() ||
        retry_eintr([&] { return ::flock(doomed.get(), LOCK_EX | LOCK_NB); }) != 0) {
      continue;
    }
    // The stop may have died before it woke a poll waiting there.
    (void)send_wake(doomed.get(), WakeKind::kStop);
    (void)remove_tree(kivery_.get(), name);
  }
}

Result<UniqueFd> PerchStore::make_kivery() const {
  using R = Result<UniqueFd>;
  if (family_home_.empty()) return R::failure("no family home to make perches in");
  std::error_code ec;
  std::filesystem::create_directories(family_home_, ec);
  if (ec) return R::failure("cannot create directory " + family_home_ + ": " + ec.message());
  UniqueFd home(retry_eintr(
      [&] { return ::open(family_home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!home.valid()) return R::failure(system_error("cannot open " + family_home_));
  const bool made = ::mkdirat(home.get(), kKiveryName, 0700) == 0;
  if (!made && errno != EEXIST) return R::failure(system_error("cannot create " + kivery_dir()));
  CheckedDir dir = open_checked_dir(home.get(), kKiveryName, kivery_dir());
  if (!dir.refused.empty()) {
    return R::failure(dir.refused + "; kiv keeps perches only in a directory of your own");
  }
  if (!dir.fd.valid()) {
    errno = dir.error_code;
    return R::failure(system_error("cannot open " + kivery_dir()));
  }
  if (made) {
    if (Status s = sync_to_disk(home.get(), family_home_); !s.is_ok())
      return R::failure(s.message());
  }
  return R::success(std::move(dir.fd));
}

Result<UniqueFd> PerchStore::open_entry(const std::string& id) const {
  using R = Result<UniqueFd>;
  if (!kivery_.valid()) return R::failure("there is no perch " + id, ENOENT);
  CheckedDir dir = open_checked_dir(kivery_.get(), id, perch_dir(id));
  if (!dir.refused.empty()) {
    if (warned_.insert(id).second) {
      write_line(warn_fd_, "kiv: warning: ignoring perch '" + id + "': " + dir.refused);
    }
    return R::failure(dir.refused, ENOENT);
  }
  if (!dir.fd.valid()) {
    errno = dir.error_code;
    return R::failure(system_error("cannot open perch " + id), dir.error_code);
  }
  return R::success(std::move(dir.fd));
}

Result<Perch> PerchStore::find(const std::string& id) const {
  using R = Result<Perch>;
  auto dir = open_entry(id);
  if (!dir.is_ok()) return R::failure(dir.error, dir.error_code);
  Perch perch(id, std::move(*dir.value));
  if (!perch.has_inbox()) return R::failure("there is no perch " + id, ENOENT);
  return R::success(std::move(perch));
}

Result<PerchRecord> PerchStore::read_record(const std::string& id) const {
  auto perch = find(id);
  if (!perch.is_ok()) return Result<PerchRecord>::failure(perch.error, perch.error_code);
  return perch.value->read_record();
}

Result<Perch> PerchStore::create(const PerchRecord& record) const {
  using R = Result<Perch>;
  const std::string& id = record.kiv_id;
  if (!kivery_.valid()) {
    auto made = make_kivery();
    if (!made.is_ok()) return R::failure(made.error);
    kivery_ = std::move(*made.value);
  }
  const bool made = ::mkdirat(kivery_.get(), id.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return R::failure(system_error("cannot create perch " + id));
  CheckedDir dir = open_checked_dir(kivery_.get(), id, perch_dir(id));
  if (!dir.refused.empty()) return R::failure("cannot set up perch " + id + ": " + dir.refused);
  if (!dir.fd.valid()) {
    errno = dir.error_code;
    return R::failure(system_error("cannot open perch " + id));
  }
  Perch perch(id, std::move(dir.fd));
  if (Status s = perch.fill(record); !s.is_ok()) return R::failure(s.message());
  if (made) {
    if (Status s = sync_to_disk(kivery_.get(), kivery_dir()); !s.is_ok()) {
      return R::failure(s.message());
    }
  }
  return R::success(std::move(perch));
}

std::vector<std::string> PerchStore::ids() const {
  std::vector<std::string> ids;
  if (!kivery_.valid()) return ids;
  // A descriptor of its own: reading must not move the kivery's offset.
  const int fd =
      retry_eintr([&] { return ::openat(kivery_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return ids;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return ids;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Dot names are perches being removed and other bookkeeping, never ids.
    if (is_valid_id(name) && exists(name)) ids.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool PerchStore::holds(const Perch& perch) const {
  struct stat opened {};
  struct stat current {};
  if (!kivery_.valid() || ::fstat(perch.fd(), &opened) != 0) return false;
  if (::fstatat(kivery_.get(), perch.id().c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

Result<bool> PerchStore::remove(const std::string& id) const {
  // A perch directory without an inbox (a setup cut short) goes too.
  auto dir = open_entry(id);
  if (!dir.is_ok()) {
    if (dir.error_code == ENOENT) return Result<bool>::success(false);
    return Result<bool>::failure(dir.error);
  }
  // Held until this returns: a removal whose lock is free was left by a
  // stop that died, and the next command finishes it (sweep_removals).
  (void)retry_eintr([&] { return ::flock(dir.value->get(), LOCK_EX); });
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string doomed = std::string(kRemovingPrefix) + id + "-" + std::to_string(::getpid()) +
                             "-" + std::to_string(now.tv_nsec);
  // Whatever is at kivery/<id> now moves, a link included: it is removed as
  // what it is, and nothing it points to is followed.
  if (rename_no_replace(kivery_.get(), id.c_str(), doomed.c_str()) != 0) {
    if (errno == ENOENT) return Result<bool>::success(false);
    return Result<bool>::failure(system_error("cannot remove perch " + id));
  }
  (void)send_wake(dir.value->get(), WakeKind::kStop);
  if (Status removed = remove_tree(kivery_.get(), doomed); !removed.is_ok()) {
    return Result<bool>::failure("cannot delete perch " + id + ": " + removed.message());
  }
  return Result<bool>::success(true);
}

}  // namespace kiv
