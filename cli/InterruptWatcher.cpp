#include "cli/InterruptWatcher.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kestrava {

namespace {
// Sent to the watcher's own thread to end it; never taken from outside.
constexpr int kEndSignal = SIGUSR2;
}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)), event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  sigemptyset(&signals_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, kEndSignal}) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  thread_ = std::thread([this] {
    int signal = 0;
    while (sigwait(&signals_, &signal) == 0) {
      if (signal == kEndSignal) return;
      interrupted_ = true;
      // The handler first: whoever wakes on the descriptor then finds its work done
      // (the session's task already on the queue).
      if (onInterrupt_) onInterrupt_();
      const uint64_t one = 1;
      if (event_ >= 0) (void)!::write(event_, &one, sizeof one);
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  pthread_kill(thread_.native_handle(), kEndSignal);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  if (event_ >= 0) ::close(event_);
}

}  // namespace kestrava
