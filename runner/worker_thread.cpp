/*
 * Runs a body on a named pthread with a chosen stack size, then an optional follow-up that is told
 * whether the body raised. spawn_worker_thread builds a shared State, gives the new thread its own
 * shared_ptr to it, and returns a WorkerThread holding the handle. join() waits and reports
 * whether an exception escaped, while try_join() polls without blocking. A WorkerThread that is
 * destroyed or assigned over while still joinable detaches its thread, which keeps running on its
 * own reference to the state.
 */
#include "runner/worker_thread.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "runner/base/failure_notice.hpp"
#include "runner/base/source_location.hpp"
#include "runner/base/thread_name.hpp"

namespace runner {

struct WorkerThread::State {
  std::string name;
  std::function<void()> body;
  std::function<void(bool raised)> then;
  // Written by the thread before it ends, read by join() after
  // pthread_join(), which orders the two.
  bool raised = false;
};

namespace {

// Raises the request to the larger of PTHREAD_STACK_MIN and kMinWorkerStackSize, then rounds it up
// to a whole page, e.g. 10000 with 4096-byte pages becomes 12288. Rounding is skipped when it
// would overflow, or when the page size is unknown.
std::size_t usable_stack_size(std::size_t requested) {
  const std::size_t min_size =
      std::max(static_cast<std::size_t>(PTHREAD_STACK_MIN), kMinWorkerStackSize);
  std::size_t size = requested < min_size ? min_size : requested;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) {
    const auto p = static_cast<std::size_t>(page);
    if (size % p != 0 && size <= SIZE_MAX - p) size += p - size % p;
  }
  return size;
}

// Calls `fn`; an exception escaping it is noted in `state` and reported
// with a failure notice.
void run_noting_exceptions(WorkerThread::State& state, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    // Set before the notice is written, so the flag is recorded even if writing the notice throws.
    state.raised = true;
    write_failure_notice(e.what(), runner::SourceLocation::current());
  } catch (...) {
    state.raised = true;
    write_failure_notice("unknown exception", runner::SourceLocation::current());
  }
}

void* thread_main(void* arg) {
  // The thread holds its own reference, so the state outlives a detached
  // WorkerThread.
  const std::unique_ptr<std::shared_ptr<WorkerThread::State>> owned(
      static_cast<std::shared_ptr<WorkerThread::State>*>(arg));
  // The heap wrapper is freed when `owned` goes out of scope; the moved-out shared_ptr keeps the
  // state alive for the thread's whole life.
  const std::shared_ptr<WorkerThread::State> state = std::move(*owned);
  set_current_thread_name(state->name);
  run_noting_exceptions(*state, state->body);
  if (state->then) {
    // The follow-up runs after the body and sees its raised flag; an exception from the follow-up
    // also sets the flag.
    run_noting_exceptions(*state, [&state] { state->then(state->raised); });
  }
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(pthread_t handle, std::shared_ptr<State> state)
    : handle_(handle), joinable_(true), state_(std::move(state)) {}

// The moved-from object is left unjoinable, so its destructor does not detach the thread it no
// longer owns.
WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(other.handle_),
      joinable_(std::exchange(other.joinable_, false)),
      state_(std::move(other.state_)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    // The thread being replaced is detached first, so its handle is released rather than lost.
    if (joinable_) ::pthread_detach(handle_);
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
    state_ = std::move(other.state_);
  }
  return *this;
}

WorkerThread::~WorkerThread() {
  if (joinable_) ::pthread_detach(handle_);
}

bool WorkerThread::join() {
  if (!joinable_) return false;
  ::pthread_join(handle_, nullptr);
  joinable_ = false;
  return state_->raised;
}

bool WorkerThread::try_join() {
  // A thread already joined, or a moved-from object, counts as joined.
  if (!joinable_) return true;
  // pthread_tryjoin_np returns nonzero while the thread is still running. Unlike join(), this does
  // not report the raised flag.
  if (::pthread_tryjoin_np(handle_, nullptr) != 0) return false;
  joinable_ = false;
  return true;
}

SpawnResult spawn_worker_thread(const std::string& name, std::size_t stack_size,
                                std::function<void()> body, std::function<void(bool raised)> then) {
  auto state = std::make_shared<WorkerThread::State>();
  state->name = name;
  state->body = std::move(body);
  state->then = std::move(then);

  pthread_attr_t attr;
  // Every failure returns the pthread error code and no thread.
  if (const int err = ::pthread_attr_init(&attr); err != 0) return {std::nullopt, err};
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { ::pthread_attr_destroy(attr); }
  } guard{&attr};
  if (const int err = ::pthread_attr_setstacksize(&attr, usable_stack_size(stack_size)); err != 0) {
    return {std::nullopt, err};
  }
  // Handed to the thread, which takes ownership; reclaimed here when the
  // thread could not be created.
  auto arg = std::make_unique<std::shared_ptr<WorkerThread::State>>(state);
  pthread_t handle{};
  if (const int err = ::pthread_create(&handle, &attr, &thread_main, arg.get()); err != 0) {
    return {std::nullopt, err};
  }
  static_cast<void>(arg.release());  // the new thread owns the argument now
  return {WorkerThread(handle, std::move(state)), 0};
}

}  // namespace runner
