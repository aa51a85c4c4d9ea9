// LD_PRELOAD shim for tests: moves the real-time clock and, optionally, fixes
// the process id, so that tests can make kiv's senders see a clock that steps
// back or two senders that would pick the same message name.
//   KIV_SHIM_REALTIME_SHIFT_MS  added to CLOCK_REALTIME (may be negative)
//   KIV_SHIM_REALTIME_FIXED_NS  CLOCK_REALTIME always reads this value
//   KIV_SHIM_PID                getpid() returns this value
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);
using Getpid = pid_t (*)();

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

constexpr long long kNsPerSecond = 1'000'000'000;

timespec from_ns(long long ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += kNsPerSecond;
    --ts.tv_sec;
  }
  return ts;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* ts) {
  static const auto real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(clock, ts);
  if (result != 0 || clock != CLOCK_REALTIME) return result;
  if (const char* fixed = setting("KIV_SHIM_REALTIME_FIXED_NS")) {
    *ts = from_ns(std::atoll(fixed));
  } else if (const char* shift = setting("KIV_SHIM_REALTIME_SHIFT_MS")) {
    *ts = from_ns(ts->tv_sec * kNsPerSecond + ts->tv_nsec + std::atoll(shift) * 1'000'000);
  }
  return result;
}

extern "C" pid_t getpid() {
  static const auto real = reinterpret_cast<Getpid>(::dlsym(RTLD_NEXT, "getpid"));
  if (const char* pid = setting("KIV_SHIM_PID")) return static_cast<pid_t>(std::atol(pid));
  return real();
}
