#pragma once
// A clean stop on SIGINT, SIGTERM and SIGHUP. The watcher blocks the three
// signals in the calling thread, so that every thread started afterwards
// (the workers) has them blocked too, and waits for them on a thread of its
// own. The first one is posted to the run's result channel and to the stop
// notice (console writes stop waiting for a reader that does not read); the
// coordinator then reports and ends the run, and the entry ends the process
// by the same signal (end_by_signal). A second one ends the process at once,
// by that signal, after stopping every tool process group and what the
// tools left, and removing the temporary homes and report files.
//
// Create it on the main thread before any other thread starts. Tool children
// are started with a cleared signal mask, so they still get signals. A stop
// signal ignored when the process started is left alone: it stays ignored,
// for the runner and for the tools it starts.

#include <signal.h>

#include <memory>
#include <string>
#include <thread>

#include "runner/result_channel.hpp"

namespace runner {

class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::shared_ptr<ResultChannel> channel);
  // Stops watching and restores the signal mask of the calling thread.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  void watch();

  std::shared_ptr<ResultChannel> channel_;
  sigset_t previous_mask_{};
  int signal_fd_ = -1;  // the three signals, read with signalfd
  int wake_fd_ = -1;    // an eventfd that tells the thread to end
  std::thread thread_;
};

// "SIGTERM" for SIGTERM, and so on; "signal <n>" for others.
std::string signal_name(int signal);

// Ends the process by `signal` with its default action, so that the parent
// sees the signal. Standard streams are flushed first; no static destructor
// runs.
[[noreturn]] void end_by_signal(int signal);

}  // namespace runner
