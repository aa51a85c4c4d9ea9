/*
 * Keeps a process-wide, mutex-guarded map from note id to path. remove_at_sudden_end() adds an
 * entry and returns a handle holding its id, and release() or the handle's end drops that entry.
 * remove_sudden_end_files() unlinks the paths that remain and empties the map.
 */
#include "runner/base/sudden_end.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>

namespace runner {
namespace {

struct Noted {
  std::mutex mutex;
  std::map<std::uint64_t, std::string> paths;
  // Ids start at 1 because an id of 0 marks an empty handle.
  std::uint64_t next_id = 1;
};

// Never destroyed: the thread that ends the process may run after main().
Noted& noted() {
  static Noted* const instance = [] {
    alignas(Noted) static unsigned char storage[sizeof(Noted)];
    return ::new (storage) Noted();
  }();
  return *instance;
}

}  // namespace

SuddenEndFile& SuddenEndFile::operator=(SuddenEndFile&& other) noexcept {
  if (this != &other) {
    // Drops this handle's own note before taking the other's id, and the exchange leaves the
    // moved-from handle empty.
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void SuddenEndFile::release() {
  if (id_ == 0) return;
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  n.paths.erase(id_);
  id_ = 0;
}

SuddenEndFile remove_at_sudden_end(std::string path) {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  const std::uint64_t id = n.next_id++;
  n.paths.emplace(id, std::move(path));
  return SuddenEndFile(id);
}

void remove_sudden_end_files() {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  for (const auto& entry : n.paths) {
    // A temporary file of the run's own; whatever took its place stays.
    struct stat st {};
    if (::lstat(entry.second.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(entry.second.c_str());
    }
  }
  n.paths.clear();
}

}  // namespace runner
