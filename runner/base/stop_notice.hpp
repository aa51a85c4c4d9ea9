#pragma once
// The moment a stop signal reached this process, for code that would
// otherwise wait on something outside it: a console write whose reader does
// not read gives up a short grace after the stop instead of holding a
// stopped run forever.

#include <atomic>
#include <chrono>
#include <optional>

namespace runner {

class StopNotice {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a blocked console write still waits once a stop has come.
  static constexpr std::chrono::milliseconds kConsoleGrace{500};

  StopNotice();
  ~StopNotice();
  StopNotice(const StopNotice&) = delete;
  StopNotice& operator=(const StopNotice&) = delete;

  //! Notes the stop; only the first call counts. From any thread.
  void post();
  //! Readable once a stop was posted (an eventfd); -1 when none could be made.
  int fd() const { return fd_; }
  //! When the stop came, once one has.
  std::optional<Clock::time_point> posted_at() const;
  //! For tests: forgets the stop.
  void reset_for_testing();

 private:
  int fd_ = -1;
  std::atomic<Clock::rep> posted_at_{0};  // 0: not posted
};

// The process's notice; never destroyed, as threads may outlive main().
StopNotice& stop_notice();

}  // namespace runner
