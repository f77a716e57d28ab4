#pragma once
// Told of every full poll cycle as the main window completes it (the trend recorder).
// The report is the one LastCycle() returns from then on; it is valid only during the
// call. Called on the UI thread, once per full cycle, while the next poll is being
// chosen: an observer does little and never calls back into the main window.

#include "monitor/CycleReport.h"

namespace kestrava {

class CycleObserver {
 public:
  virtual ~CycleObserver() = default;
  virtual void OnCycleCompleted(const CycleReport& report) = 0;
};

}  // namespace kestrava
