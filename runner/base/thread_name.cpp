#include "runner/base/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

namespace runner {
namespace {

thread_local std::optional<std::string> t_name;

}  // namespace

void set_current_thread_name(const std::string& name) {
  t_name = name;
  // Linux keeps at most 15 bytes of a thread name; the full name stays in t_name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name() {
  if (t_name) return *t_name;
  if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) return "main";
  return "<unnamed>";
}

unsigned long long current_thread_os_id() {
  return static_cast<unsigned long long>(::syscall(SYS_gettid));
}

}  // namespace runner
