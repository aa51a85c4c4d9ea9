// LD_PRELOAD shim for tests: kiv sees its home as on a read-only file system,
// as root does too. Renaming, unlinking and making or removing directories by
// name fail with EROFS; reading is untouched.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int refuse() {
  errno = EROFS;
  return -1;
}

}  // namespace

extern "C" int rename(const char*, const char*) { return refuse(); }
extern "C" int renameat(int, const char*, int, const char*) { return refuse(); }
extern "C" int renameat2(int, const char*, int, const char*, unsigned int) { return refuse(); }
extern "C" int unlink(const char*) { return refuse(); }
extern "C" int unlinkat(int, const char*, int) { return refuse(); }
extern "C" int rmdir(const char*) { return refuse(); }
extern "C" int mkdir(const char*, mode_t) { return refuse(); }
extern "C" int mkdirat(int, const char*, mode_t) { return refuse(); }
