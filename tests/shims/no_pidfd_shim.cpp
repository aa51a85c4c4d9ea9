// LD_PRELOAD shim for tests: the system has no pidfd_open, as on kernels
// before 5.3 or under a seccomp profile that denies it. syscall() fails
// with ENOSYS for it and passes every other call on.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

extern "C" long syscall(long number, ...) {
  // Every system call takes at most six word-sized arguments.
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a) arg = va_arg(args, long);
  va_end(args);
  if (number == SYS_pidfd_open) {
    errno = ENOSYS;
    return -1;
  }
  using Real = long (*)(long, ...);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
