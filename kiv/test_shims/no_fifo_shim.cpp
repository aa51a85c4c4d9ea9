// LD_PRELOAD shim for tests: FIFOs cannot be made, as on vfat, exFAT or the
// Windows drives of WSL. mkfifo, mkfifoat, mknod and mknodat fail with the
// errno named by KIV_SHIM_MKFIFO_ERRNO ("EPERM", "EOPNOTSUPP" or "EINVAL";
// EPERM when unset).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int refuse() {
  const char* name = std::getenv("KIV_SHIM_MKFIFO_ERRNO");
  if (name != nullptr && std::strcmp(name, "EOPNOTSUPP") == 0) {
    errno = EOPNOTSUPP;
  } else if (name != nullptr && std::strcmp(name, "EINVAL") == 0) {
    errno = EINVAL;
  } else {
    errno = EPERM;
  }
  return -1;
}

}  // namespace

extern "C" int mkfifo(const char*, mode_t) { return refuse(); }
extern "C" int mkfifoat(int, const char*, mode_t) { return refuse(); }
extern "C" int mknod(const char*, mode_t, dev_t) { return refuse(); }
extern "C" int mknodat(int, const char*, mode_t, dev_t) { return refuse(); }
