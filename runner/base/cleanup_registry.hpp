#pragma once
// Resources that running tests hold outside this process (tool process
// groups, temporary homes) and that must never outlive the run. A test
// registers a stop action for each resource while it holds it; when a run
// ends while tests are still running (a signal, fail-fast, a closed
// console), the coordinator runs every action still registered before the
// process ends.
//
// Actions may run on the coordinating thread while the test that registered
// them is still running, so an action must use only what it owns (capture by
// value: a process group id, a path), never the test's objects.

#include <cstdint>
#include <functional>
#include <utility>

namespace runner {

class CleanupRegistration {
 public:
  CleanupRegistration() = default;
  CleanupRegistration(CleanupRegistration&& other) noexcept;
  CleanupRegistration& operator=(CleanupRegistration&& other) noexcept;
  CleanupRegistration(const CleanupRegistration&) = delete;
  CleanupRegistration& operator=(const CleanupRegistration&) = delete;
  // Removes the action without running it; waits while run_all_cleanups()
  // is running it, so that after this the resource is the owner's alone.
  ~CleanupRegistration() { release(); }

  //! Removes the action early (see the destructor); a no-op when empty.
  void release();

 private:
  friend CleanupRegistration register_cleanup(std::function<void()> stop);
  explicit CleanupRegistration(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;  // 0: empty
};

// Registers `stop` until the returned registration goes away. Once
// run_all_cleanups() has been called, `stop` runs at once instead and the
// registration is empty: nothing started after the end of a run survives it.
[[nodiscard]] CleanupRegistration register_cleanup(std::function<void()> stop);

// Held by a test while it creates a resource and registers its action
// (spawn, then register): run_all_cleanups() waits until no guard is held,
// so that a resource made just before the end of a run is registered and
// stopped rather than left behind by a process that ends at once. Once the
// cleanups have run, a new guard is refused (false): create nothing then.
class AcquisitionGuard {
 public:
  AcquisitionGuard() = default;
  AcquisitionGuard(AcquisitionGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  AcquisitionGuard& operator=(AcquisitionGuard&&) = delete;
  ~AcquisitionGuard();
  explicit operator bool() const { return held_; }

 private:
  friend AcquisitionGuard begin_acquisition();
  explicit AcquisitionGuard(bool held) : held_(held) {}
  bool held_ = false;
};

[[nodiscard]] AcquisitionGuard begin_acquisition();

// Runs every registered action once, newest first, and from then
// on runs new actions at once (see register_cleanup). Thread-safe; an action
// that throws is ignored so that the others still run.
void run_all_cleanups();

// Whether run_all_cleanups() has been called: the run is ending, and a test
// still running was cut off by it. Waits while the cleanups run.
bool cleanups_have_run();

// For tests of code that registers actions: forgets every action and
// accepts registrations again.
void reset_cleanups_for_testing();

}  // namespace runner
