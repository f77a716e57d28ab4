#pragma once
// What the driver holds of the system from one poll cycle to the next, so that a lost
// reply makes no value or alarm flap. A unit (and the system) keeps its last reply until
// it has missed kMissesToForget polls in a row and has not answered for kHoldTime,
// whichever comes later: a unit counts a miss in every cycle that polled it without an
// answer, and, once it has missed, in every cycle without its answer (the poll cycle
// leaves a unit that stopped answering out of some cycles). The system counts only the
// cycles that polled it. Times come from the caller; not thread-safe, the driver's loop
// owns it.

#include <array>
#include <chrono>
#include <optional>

#include "monitor/CycleReport.h"

namespace kestrava {

class NutCycleMemory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kMissesToForget = 3;
  static constexpr std::chrono::seconds kHoldTime{5};

  // Forgets everything: a new connection, whose link came up at `now`.
  void Reset(Clock::time_point now);

  // Takes the full cycle `cycle`, completed at `now`.
  void Take(const CycleReport& cycle, Clock::time_point now);

  // The last cycle as the driver reports it: the system's last summary and every unit's
  // last answer and status while they are held, the totals (input voltage, hottest
  // temperature, reference frequency) worked out over the held statuses.
  const CycleReport& Held() const { return held_; }

  // True once the system has been forgotten: polled and silent for long enough, or
  // silent for kHoldTime since Reset without answering once.
  bool SystemSilent() const { return !held_.system && systemSilentLongEnough_; }

  // True when every unit that the held system reports answering (modules 1 .. 20 and the
  // bypass) has a status held, so that a publication shows the whole system.
  bool Whole() const;

 private:
  struct Unit {
    bool known = false;  // has answered since Reset
    unsigned misses = 0;
    Clock::time_point lastAnswer;
  };
  // Notes an answer (or none) of `unit`; true while the unit is still held.
  static bool Note(Unit& unit, bool answered, bool countsAsMiss, Clock::time_point now);
  void WorkOutTotals();

  CycleReport held_;
  std::array<Unit, CycleReport::kUnitCount> units_{};
  Unit system_;
  Clock::time_point resetAt_;
  bool systemSilentLongEnough_ = false;
};

}  // namespace kestrava
