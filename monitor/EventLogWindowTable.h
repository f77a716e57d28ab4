#pragma once
// The open event log windows, at most one per unit 0 .. 25. Owns the windows it holds.
// A log window that closes takes itself out with Take (and is destroyed by whoever
// takes it, outside the window's own handlers). UI thread only.

#include <array>
#include <functional>
#include <memory>

#include "monitor/EventLogWindowHooks.h"

namespace kestrava {

class EventLogWindowTable {
 public:
  static constexpr int kSlots = 26;

  // The open window of `moduleId`, or null (also for ids outside 0 .. 25).
  EventLogWindowHooks* Find(int moduleId) const;
  // Enters `window` for `moduleId`, replacing nothing: false (window dropped) when the
  // slot is taken or the id is outside 0 .. 25.
  bool Enter(int moduleId, std::unique_ptr<EventLogWindowHooks> window);
  // Removes the window of `moduleId` from the table and hands it over (null if none).
  std::unique_ptr<EventLogWindowHooks> Take(int moduleId);
  // Calls `action` for every open window in unit order.
  void ForEach(const std::function<void(EventLogWindowHooks&)>& action) const;

 private:
  std::array<std::unique_ptr<EventLogWindowHooks>, kSlots> windows_;
};

}  // namespace kestrava
