#include "runner/test_protocol_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "runner/base/fatal_error.hpp"
#include "runner/cli/env_names.hpp"

#include "runner/base/output_sink.hpp"

namespace runner {
namespace {

[[noreturn]] void cannot(std::string_view what, std::string_view variable,
                         const std::filesystem::path& path, int error) {
  throw FatalError("cannot " + std::string(what) + " " + std::string(variable) + " `" +
                   path.string() + "`: " + describe_errno(error));
}

int open_retrying(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the run.
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What touching `path` found or made: 0 or an errno, and the file made.
struct Touched {
  int error = 0;
  bool created = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Creates `path` if needed and sets the times of a regular file to now. A
// path that exists and is no regular file (a device, a FIFO, a socket) is
// left exactly as it is: it exists, which is all a reader of it looks at.
Touched touch(const std::filesystem::path& path) {
  Touched touched;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return touched;
  int fd = open_retrying(path, O_CREAT | O_EXCL);
  touched.created = fd >= 0;
  // There already, or a link to a file yet to be made: opened (the target
  // made) but not this run's to remove.
  if (fd < 0 && errno == EEXIST) fd = open_retrying(path, O_CREAT);
  if (fd < 0) {
    touched.error = errno;
    touched.created = false;
    return touched;
  }
  if (::fstat(fd, &st) == 0) {
    touched.device = st.st_dev;
    touched.inode = st.st_ino;
    if (S_ISREG(st.st_mode) && ::futimens(fd, nullptr) != 0) touched.error = errno;
  }
  ::close(fd);
  return touched;
}

}  // namespace

void touch_shard_status_file(const std::filesystem::path& path) {
  if (const int error = touch(path).error) {
    cannot("touch", env_names::kBazelShardStatusFile, path, error);
  }
}

PrematureExitFile::PrematureExitFile(std::optional<std::filesystem::path> path) {
  if (!path) return;
  const Touched touched = touch(*path);
  if (touched.error != 0)
    cannot("create", env_names::kBazelPrematureExitFile, *path, touched.error);
  if (touched.created) created_ = Created{std::move(*path), touched.device, touched.inode};
}

PrematureExitFile::~PrematureExitFile() {
  if (!created_) return;
  // Only the file this run made: whatever took its place meanwhile stays.
  struct stat st {};
  if (::lstat(created_->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == created_->device && st.st_ino == created_->inode) {
    ::unlink(created_->path.c_str());  // nothing to report an error to
  }
}

}  // namespace runner
