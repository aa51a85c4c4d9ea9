#include "runner/base/run_homes.hpp"

#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace runner {
namespace {

struct Noted {
  std::mutex mutex;
  std::vector<std::filesystem::path> homes;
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

void note_run_home(std::filesystem::path home) {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  n.homes.push_back(std::move(home));
}

void forget_run_home(const std::filesystem::path& home) {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  // Mostly one of the newest: the homes of the tests running now.
  for (auto at = n.homes.rbegin(); at != n.homes.rend(); ++at) {
    if (*at == home) {
      n.homes.erase(std::next(at).base());
      return;
    }
  }
}

std::size_t run_homes_noted() {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  return n.homes.size();
}

void remove_run_homes_again() {
  Noted& n = noted();
  const std::lock_guard<std::mutex> lock(n.mutex);
  for (const std::filesystem::path& home : n.homes) {
    std::error_code ignored;  // nothing is left to report to
    std::filesystem::remove_all(home, ignored);
  }
  n.homes.clear();
}

}  // namespace runner
