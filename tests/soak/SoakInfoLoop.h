#pragma once
// The module information loop of the soak: every `period` the module control window
// reads the information of the next unit present (inverter modules in turn, then the
// bypass), as "Информация" does; the read must end within the busy limit. A read that
// ends confirmed must have put its text into the module information window.
// UI thread only.

#include <chrono>
#include <string>

#include "SoakContext.h"
#include "SoakFigures.h"

namespace kestrava::soak {

class SoakInfoLoop {
 public:
  SoakInfoLoop(const SoakContext& context, std::chrono::seconds period) : context_(context), period_(period) {}

  // Takes the outcome of a read that has ended and starts the next when it is due.
  // Returns why the run fails, else empty.
  std::string Step(SoakClock::time_point now);

  void AddTo(SoakFigures& figures) const { figures.info = reads_; }

 private:
  int NextUnit();

  SoakContext context_;
  const std::chrono::seconds period_;
  bool running_ = false;
  int lastUnit_ = 0;
  int timesShownAtStart_ = 0;
  SoakClock::time_point started_{};
  SoakClock::time_point next_{};
  TransactionCount reads_;
};

}  // namespace kestrava::soak
