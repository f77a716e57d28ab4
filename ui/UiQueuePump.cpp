#include "ui/UiQueuePump.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <mutex>

namespace kestrava {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// What the wake-up hook reaches: the pump while it exists, and whether a drain event is
// already on its way (so that a burst of posts costs one event, not one each).
struct UiQueuePump::Target {
  std::mutex mutex;
  QObject* pump = nullptr;  // guarded by mutex; null once the pump is gone
  std::atomic<bool> eventPending{false};
};

UiQueuePump::UiQueuePump(UiQueue& queue) : queue_(queue), target_(std::make_shared<Target>()) {
  target_->pump = this;
  std::shared_ptr<Target> target = target_;
  queue_.SetWakeup([target] {
    if (target->eventPending.exchange(true)) return;
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->pump != nullptr) QCoreApplication::postEvent(target->pump, new QEvent(kDrainEvent));
  });
  // Tasks posted before the pump existed still run.
  target_->eventPending = true;
  QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

UiQueuePump::~UiQueuePump() {
  queue_.SetWakeup({});
  std::lock_guard<std::mutex> lock(target_->mutex);
  target_->pump = nullptr;
}

bool UiQueuePump::event(QEvent* event) {
  if (event->type() != kDrainEvent) return QObject::event(event);
  // Cleared before draining: a post made while the tasks run (from a task itself or from
  // the worker) sends a new event, which a nested modal loop delivers too.
  target_->eventPending = false;
  queue_.Drain();
  return true;
}

}  // namespace kestrava
