// LD_PRELOAD shim for tests: appends one line per fsync, fdatasync and
// successful rename to the file named by KIV_SHIM_SYNC_LOG, with descriptors
// shown as the paths they refer to:
//   fsync <path>
//   rename <from path> <to path>
// so that a test can check that data reaches the disk before it is published.
// Plain C library calls only: the shim must not bring a C++ runtime into the
// process it is loaded into.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <cstdio>

#include <cstdlib>
#include <cstring>

namespace {

template <std::size_t N>
struct Text {
  char text[N];
};
using Path = Text<PATH_MAX>;
using LongPath = Text<PATH_MAX * 2 + 2>;

Path fd_path(int fd) {
  Path path{};
  if (fd == AT_FDCWD) {
    if (::getcwd(path.text, sizeof path.text) == nullptr) std::strcpy(path.text, "?");
    return path;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path.text, sizeof path.text - 1);
  if (n <= 0) std::strcpy(path.text, "?");
  return path;
}

LongPath at_path(int dir_fd, const char* name) {
  LongPath path{};
  if (name[0] == '/') {
    std::snprintf(path.text, sizeof path.text, "%s", name);
  } else {
    std::snprintf(path.text, sizeof path.text, "%s/%s", fd_path(dir_fd).text, name);
  }
  return path;
}

void log_line(const char* what, const char* first, const char* second = nullptr) {
  const char* log = std::getenv("KIV_SHIM_SYNC_LOG");
  if (log == nullptr) return;
  static char line[sizeof(LongPath) * 2 + 16];
  const int n = second == nullptr
                    ? std::snprintf(line, sizeof line, "%s %s\n", what, first)
                    : std::snprintf(line, sizeof line, "%s %s %s\n", what, first, second);
  if (n <= 0) return;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line, std::strlen(line));
  ::close(fd);
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

int logged_rename(int result, int from_dir, const char* from, int to_dir, const char* to) {
  if (result == 0) {
    // The source name is gone now, but its directory is the same.
    log_line("rename", at_path(from_dir, from).text, at_path(to_dir, to).text);
  }
  return result;
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  log_line("fsync", fd_path(fd).text);
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  log_line("fsync", fd_path(fd).text);
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  return logged_rename(next(from, to), AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  return logged_rename(next(from_dir, from, to_dir, to), from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  static const auto next =
      real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return logged_rename(next(from_dir, from, to_dir, to, flags), from_dir, from, to_dir, to);
}
