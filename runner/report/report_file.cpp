#include "runner/report/report_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runner/base/output_sink.hpp"

namespace runner::report {
namespace {

int open_retrying(const std::string& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// A name beside `path` that no other writer uses: the directory of `path`,
// a dot, its file name, the process id and a counter.
std::string temp_name_beside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

// The file that `path` names once the symbolic links of its last component
// are followed, whether that file exists yet or not; a relative link target
// is taken from the link's folder. A path that is no link, and a chain too
// long to follow (opening reports that), stay as they are.
std::string follow_links(const std::string& path) {
  constexpr int kMaxHops = 40;  // the kernel's own limit
  std::string current = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current;
    target.resize(static_cast<std::size_t>(n));
    if (!target.starts_with('/')) {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = std::move(target);
  }
  return path;
}

bool is_existing_non_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

ReportFile::ReportFile(std::string variable, std::string path, Mode mode)
    : variable_(std::move(variable)), path_(std::move(path)), target_(follow_links(path_)) {
  if (mode == Mode::kReplaceAtCommit && !is_existing_non_regular(target_)) {
    // O_EXCL: never write into someone else's file; try another name if taken.
    // Beside the link's target, so that the rename replaces the target and
    // the link stays a link.
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_path_ = temp_name_beside(target_);
      fd_ = open_retrying(temp_path_, O_WRONLY | O_CREAT | O_EXCL);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
      const int err = errno;
      temp_path_.clear();
      fail("cannot create", err);
    }
    remove_on_sudden_end_ = remove_at_sudden_end(temp_path_);
    return;
  }
  struct stat st {};
  const bool existed = ::stat(target_.c_str(), &st) == 0;
  const bool regular_or_new = !existed || S_ISREG(st.st_mode);
  fd_ = open_retrying(target_, O_WRONLY | O_CREAT | O_NOCTTY | (regular_or_new ? O_TRUNC : 0));
  if (fd_ < 0) fail("cannot create", errno);
  if (!existed && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    created_ = FileId{st.st_dev, st.st_ino};
  }
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void ReportFile::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReportFile::commit() {
  if (temp_path_.empty()) return;
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail("cannot write", errno);
  }
  fd_ = -1;
  // Only a regular file is replaced: a device, FIFO, socket or link that
  // took the path's place meanwhile stays (and the temporary file goes).
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw ReportFileError("cannot replace the report file " + path_ + " named by " + variable_ +
                          ": it is no longer a regular file");
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) fail("cannot replace", errno);
  remove_on_sudden_end_.release();
  temp_path_.clear();
}

void ReportFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  // Only the file that opening made, while it is still that file.
  struct stat st {};
  if (created_ && ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == created_->device && st.st_ino == created_->inode) {
    ::unlink(target_.c_str());
  }
  created_.reset();
}

void ReportFile::fail(std::string_view what, int err) const {
  throw ReportFileError(std::string(what) + " the report file " + path_ + " named by " + variable_ +
                        ": " + describe_errno(err));
}

}  // namespace runner::report
