/*
 * Keeps posted tasks in one locked queue and runs them on the thread that drains it. Post refuses
 * tasks for unregistered clients and Unregister erases those still queued, so a task's client is
 * registered when the task is taken out to run.
 */
#include "link/UiQueue.h"

#include <algorithm>

namespace kestrava {

void UiQueue::Post(LinkClient* target, Task task) {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target != nullptr && clients_.count(target) == 0) return;
    entries_.push_back(Entry{target, std::move(task)});
    // Copied under the lock but called after it is released, so the hook may use the queue itself
    // without deadlocking.
    wakeup = wakeup_;
  }
  posted_.notify_all();
  if (wakeup) wakeup();
}

bool UiQueue::PopRunnable(Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!entries_.empty()) {
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    if (entry.target == nullptr || clients_.count(entry.target) != 0) {
      task = std::move(entry.task);
      return true;
    }
  }
  return false;
}

size_t UiQueue::Drain() {
  size_t ran = 0;
  Task task;
  while (PopRunnable(task)) {
    // Runs with the mutex free, so the task may post, drain or unregister clients.
    task();
    ++ran;
  }
  return ran;
}

bool UiQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Drain();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // A spurious wake-up or a new post goes round again; at the deadline one last Drain catches
    // late tasks before done() decides.
    if (entries_.empty() && posted_.wait_until(lock, deadline) == std::cv_status::timeout && entries_.empty()) {
      lock.unlock();
      Drain();
      return done();
    }
  }
}

void UiQueue::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void UiQueue::Register(LinkClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.insert(client);
}

void UiQueue::Unregister(LinkClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(client);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [client](const Entry& e) { return e.target == client; }),
                 entries_.end());
}

}  // namespace kestrava
