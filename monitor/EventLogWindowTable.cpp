/*
 * Keeps at most one log window per unit in a fixed array of owning pointers, where an empty
 * pointer marks a free slot.
 */
#include "monitor/EventLogWindowTable.h"

namespace kestrava {

namespace {
bool InRange(int moduleId) { return moduleId >= 0 && moduleId < EventLogWindowTable::kSlots; }
}  // namespace

EventLogWindowHooks* EventLogWindowTable::Find(int moduleId) const {
  return InRange(moduleId) ? windows_[moduleId].get() : nullptr;
}

bool EventLogWindowTable::Enter(int moduleId, std::unique_ptr<EventLogWindowHooks> window) {
  if (!InRange(moduleId) || !window || windows_[moduleId]) return false;
  windows_[moduleId] = std::move(window);
  return true;
}

std::unique_ptr<EventLogWindowHooks> EventLogWindowTable::Take(int moduleId) {
  if (!InRange(moduleId)) return nullptr;
  // Moving out leaves the slot null, so Enter can fill it again.
  return std::move(windows_[moduleId]);
}

void EventLogWindowTable::ForEach(const std::function<void(EventLogWindowHooks&)>& action) const {
  // A copy of the pointers: an action may make a window take itself out.
  std::array<EventLogWindowHooks*, kSlots> open{};
  for (int i = 0; i < kSlots; ++i) open[i] = windows_[i].get();
  for (int i = 0; i < kSlots; ++i) {
    // The slot is compared before the saved pointer is used, so a window removed by an earlier
    // action is skipped, not touched.
    if (open[i] != nullptr && windows_[i].get() == open[i]) action(*open[i]);
  }
}

}  // namespace kestrava
