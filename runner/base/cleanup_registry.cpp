#include "runner/base/cleanup_registry.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace runner {
namespace {

struct Registry {
  // One lock for registering, releasing and running: a release that races
  // with run_all_cleanups() waits until the action has run, so the owner
  // never frees a resource while an action still uses it.
  std::mutex mutex;
  // By id, newest first.
  std::map<std::uint64_t, std::function<void()>, std::greater<>> actions;
  std::uint64_t next_id = 1;
  bool stopped = false;
  // Shared by tests between creating a resource and registering it;
  // run_all_cleanups() takes it exclusively.
  std::shared_mutex acquiring;
};

// Never destroyed: workers that outlive main() may still release.
Registry& registry() {
  static Registry* const instance = [] {
    static std::aligned_storage_t<sizeof(Registry), alignof(Registry)> storage;
    return ::new (&storage) Registry();
  }();
  return *instance;
}

void run_ignoring_errors(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
  }
}

}  // namespace

CleanupRegistration::CleanupRegistration(CleanupRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

CleanupRegistration& CleanupRegistration::operator=(CleanupRegistration&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void CleanupRegistration::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.actions.erase(id_);
  id_ = 0;
}

CleanupRegistration register_cleanup(std::function<void()> stop) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (r.stopped) {
    lock.unlock();
    run_ignoring_errors(stop);
    return CleanupRegistration();
  }
  const std::uint64_t id = r.next_id++;
  r.actions.emplace(id, std::move(stop));
  return CleanupRegistration(id);
}

AcquisitionGuard::~AcquisitionGuard() {
  if (held_) registry().acquiring.unlock_shared();
}

AcquisitionGuard begin_acquisition() {
  Registry& r = registry();
  r.acquiring.lock_shared();
  bool stopped = false;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    stopped = r.stopped;
  }
  if (stopped) {
    r.acquiring.unlock_shared();
    return AcquisitionGuard(false);
  }
  return AcquisitionGuard(true);
}

void run_all_cleanups() {
  Registry& r = registry();
  // Waits for resources being made to be registered; no new one starts.
  const std::unique_lock<std::shared_mutex> no_acquisitions(r.acquiring);
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.stopped = true;
  // Newest first, as destructors run: a test's tool processes are stopped
  // before the home they write into is removed, so nothing recreates it.
  for (auto& entry : r.actions) run_ignoring_errors(entry.second);
  r.actions.clear();
}

bool cleanups_have_run() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  return r.stopped;
}

void reset_cleanups_for_testing() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.actions.clear();
  r.stopped = false;
}

}  // namespace runner
