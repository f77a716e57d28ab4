#pragma once
// Hands closures from any thread to the user-interface thread, in the order posted.
// Thread-safe. Post() may be called from any thread; Drain() and PumpUntil() on the
// UI thread only. A task bound to a client runs only while that client is alive:
// LinkClient registers itself on construction and unregisters on destruction.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace kestrava {

class LinkClient;

class UiQueue {
 public:
  using Task = std::function<void()>;

  UiQueue() = default;
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Queues `task` for `target` (may be null for a task bound to no client) and calls
  // the wake-up hook. A task for a client that is no longer registered is dropped.
  void Post(LinkClient* target, Task task);

  // Runs queued tasks in order until the queue is empty, also those posted meanwhile;
  // tasks may post again or run a nested Drain (modal dialogs). Returns how many ran.
  size_t Drain();

  // Drains, then waits for posts, until `done()` is true or `timeout` has passed.
  // Returns done(). For tests and the command-line tool.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Called after every post, on the posting thread; the desktop program uses it to
  // wake its event loop. Set it before the link is opened.
  void SetWakeup(std::function<void()> wakeup);

  void Register(LinkClient* client);
  // Forgets `client` and every task still queued for it.
  void Unregister(LinkClient* client);

 private:
  struct Entry {
    LinkClient* target;
    Task task;
  };
  bool PopRunnable(Task& task);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Entry> entries_;                 // guarded by mutex_
  std::unordered_set<LinkClient*> clients_;   // guarded by mutex_
  std::function<void()> wakeup_;             // guarded by mutex_
};

}  // namespace kestrava
