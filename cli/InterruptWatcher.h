#pragma once
// Takes SIGINT, SIGTERM and SIGHUP (Ctrl-C, kill, a terminal that closed) for the
// process while it lives, so that none of them ends the process with the terminal's echo
// off or the link open: they are blocked in the thread that builds the watcher, and so in
// every thread started after it, and one waiting thread takes them. Each sets the flag,
// calls the handler on the watcher's thread and then makes Descriptor() readable for
// good. Build at most one at a time, on the main thread, before any other thread is
// started. Interrupted() and Descriptor() may be called from any thread.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kestrava {

class InterruptWatcher {
 public:
  // `onInterrupt` (may be empty) runs on the watcher's thread at every signal taken.
  explicit InterruptWatcher(std::function<void()> onInterrupt = {});
  // Ends the thread and restores the signal mask.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  bool Interrupted() const { return interrupted_.load(); }
  // A descriptor that polls readable once a signal was taken.
  int Descriptor() const { return event_; }

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::function<void()> onInterrupt_;
  std::atomic<bool> interrupted_{false};
  int event_ = -1;
  std::thread thread_;
};

}  // namespace kestrava
