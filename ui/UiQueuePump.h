#pragma once
// Drains the UiQueue on the Qt event loop. The queue's wake-up hook, called on whatever
// thread posted (usually the link engine's worker), posts one QEvent to this object;
// when the event loop delivers it (also inside a nested loop of a modal box), the
// queued tasks run on the UI thread in order.
//
// Owned by the program's composition; lives on the UI thread. It must outlive no one:
// on destruction it detaches from the queue, and a wake-up racing with that does
// nothing.

#include <QObject>
#include <memory>

#include "link/UiQueue.h"

namespace kestrava {

class UiQueuePump : public QObject {
 public:
  explicit UiQueuePump(UiQueue& queue);
  ~UiQueuePump() override;
  UiQueuePump(const UiQueuePump&) = delete;
  UiQueuePump& operator=(const UiQueuePump&) = delete;

 protected:
  bool event(QEvent* event) override;

 private:
  struct Target;
  UiQueue& queue_;
  std::shared_ptr<Target> target_;  // shared with the wake-up hook
};

}  // namespace kestrava
