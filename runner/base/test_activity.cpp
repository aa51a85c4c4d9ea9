/*
 * Each thread holds a shared pointer to its test's record in a thread-local slot. ActivityScope
 * swaps one in and puts the previous one back when it ends. ActivityNote reads the slot when it is
 * made, then begins and ends a label on that record. One mutex guards every mutable member of the
 * record, since the coordinator reads it from another thread.
 */
#include "runner/base/test_activity.hpp"

#include <cstdio>
#include <utility>

namespace runner {
namespace {

thread_local std::shared_ptr<TestActivity> t_activity;

}  // namespace

void TestActivity::begin(std::string label, Clock::time_point since) {
  const std::lock_guard lock(mutex_);
  label_ = std::move(label);
  since_ = since;
}

void TestActivity::end() {
  const std::lock_guard lock(mutex_);
  label_.reset();
}

std::optional<std::string> TestActivity::describe(Clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  if (!label_) return std::nullopt;
  // A `now` before `since` prints 0.0 s; 1249 ms becomes 1.2 s through %.1f.
  const std::chrono::duration<double> took = now - since_;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", took.count() < 0 ? 0.0 : took.count());
  return *label_ + " had run for " + seconds + " s";
}

void TestActivity::set_end_listener(std::shared_ptr<TestEndListener> listener) {
  const std::lock_guard lock(mutex_);
  end_listener_ = std::move(listener);
}

std::shared_ptr<TestEndListener> TestActivity::end_listener() const {
  const std::lock_guard lock(mutex_);
  return end_listener_;
}

void TestActivity::note_leaked(LeakedProcess process) {
  const std::lock_guard lock(mutex_);
  leaked_.push_back(std::move(process));
}

std::vector<LeakedProcess> TestActivity::leaked() const {
  const std::lock_guard lock(mutex_);
  return leaked_;
}

std::shared_ptr<TestActivity> current_test_activity() { return t_activity; }

std::size_t current_stress_repetition() { return t_activity ? t_activity->stress_repetition() : 0; }

ActivityScope::ActivityScope(std::shared_ptr<TestActivity> activity)
    : previous_(std::exchange(t_activity, std::move(activity))) {}

ActivityScope::~ActivityScope() { t_activity = std::move(previous_); }

ActivityNote::ActivityNote(std::string label, TestActivity::Clock::time_point since)
    : activity_(t_activity) {
  if (activity_) activity_->begin(std::move(label), since);
}

ActivityNote::~ActivityNote() {
  if (activity_) activity_->end();
}

}  // namespace runner
