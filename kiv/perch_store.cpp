#include "kiv/perch_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kiv/ids.hpp"
#include "kiv/remove_tree.hpp"
#include "kiv/wake.hpp"

namespace kiv {
namespace {

namespace fs = std::filesystem;

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && is_directory(path))) {
    return Status::ok();
  }
  if (errno == EEXIST) errno = ENOTDIR;
  return Status::fail(system_error("cannot create directory " + path));
}

Status make_directories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return Status::fail("cannot create directory " + path + ": " + ec.message());
  return Status::ok();
}

Status write_file_atomically(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  UniqueFd file(retry_eintr([&] {
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }));
  if (!file.valid()) return Status::fail(system_error("cannot create " + temporary));
  if (!write_all(file.get(), content)) {
    const std::string error = system_error("cannot write " + temporary);
    ::unlink(temporary.c_str());
    return Status::fail(error);
  }
  file.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = system_error("cannot replace " + path);
    ::unlink(temporary.c_str());
    return Status::fail(error);
  }
  return Status::ok();
}

}  // namespace

PerchStore::PerchStore(std::string family_home) : family_home_(std::move(family_home)) {}

bool PerchStore::exists(const std::string& id) const {
  return is_directory(perch_dir(id) + "/inbox");
}

bool PerchStore::is_ready(const std::string& id) const {
  struct stat st {};
  return ::lstat((perch_dir(id) + "/ready").c_str(), &st) == 0;
}

Status PerchStore::create(const PerchRecord& record) const {
  if (Status s = make_directories(kivery_dir()); !s.is_ok()) return s;
  const std::string dir = perch_dir(record.kiv_id);
  if (Status s = make_directory(dir); !s.is_ok()) return s;
  if (Status s = make_directory(dir + "/inbox"); !s.is_ok()) return s;
  if (Status s = write_record(record); !s.is_ok()) return s;
  return set_ready(record.kiv_id, true);
}

Result<PerchRecord> PerchStore::read_record(const std::string& id) const {
  const std::string path = perch_dir(id) + "/info.json";
  UniqueFd file(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!file.valid()) return Result<PerchRecord>::failure(system_error("cannot open " + path));
  const auto content = read_all(file.get());
  if (!content) return Result<PerchRecord>::failure(system_error("cannot read " + path));
  auto record = parse_record(*content);
  if (!record.is_ok()) record.error = path + ": " + record.error;
  return record;
}

Status PerchStore::write_record(const PerchRecord& record) const {
  return write_file_atomically(perch_dir(record.kiv_id) + "/info.json", write_record_text(record));
}

Status PerchStore::set_ready(const std::string& id, bool ready) const {
  const std::string path = perch_dir(id) + "/ready";
  if (ready) {
    UniqueFd file(retry_eintr(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (!file.valid()) return Status::fail(system_error("cannot create " + path));
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status::fail(system_error("cannot remove " + path));
  }
  return Status::ok();
}

std::vector<std::string> PerchStore::ids() const {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(kivery_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Dot names are perches being removed and other bookkeeping, never ids.
    if (is_valid_id(name) && exists(name)) ids.push_back(std::move(name));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<UniqueFd> PerchStore::open_perch_dir(const std::string& id) const {
  const std::string path = perch_dir(id);
  UniqueFd dir(retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW); }));
  if (!dir.valid()) {
    const int err = errno;
    return Result<UniqueFd>::failure(system_error("cannot open perch " + id), err);
  }
  return Result<UniqueFd>::success(std::move(dir));
}

Result<bool> PerchStore::remove(const std::string& id) const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string doomed = kivery_dir() + "/.removing-" + id + "-" + std::to_string(::getpid()) +
                             "-" + std::to_string(now.tv_nsec);
  if (::rename(perch_dir(id).c_str(), doomed.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Result<bool>::success(false);
    return Result<bool>::failure(system_error("cannot remove perch " + id));
  }
  UniqueFd dir(retry_eintr(
      [&] { return ::open(doomed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW); }));
  if (dir.valid()) (void)send_wake(dir.get(), WakeKind::kStop);
  if (Status removed = remove_tree(doomed); !removed.is_ok()) {
    return Result<bool>::failure("cannot delete perch " + id + ": " + removed.message());
  }
  return Result<bool>::success(true);
}

}  // namespace kiv
