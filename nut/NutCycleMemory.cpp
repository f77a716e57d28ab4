/*
 * Merges each finished poll cycle with what earlier cycles left, so that units and the system keep
 * their last reply through short silences. Take builds a new report from fresh values, falls back
 * to the held report where a still-held unit gave none, puts the result in its place and has the
 * totals worked out again. Note decides for one unit at a time whether it is still held.
 */
#include "nut/NutCycleMemory.h"

#include "app/ModuleNames.h"
#include "monitor/CycleAccumulators.h"

namespace kestrava {

namespace {

constexpr uint8_t kAnswering = 0;  // the system's link byte of a unit that answers
constexpr int kBypassUnit = 21;
constexpr int kThreePhaseUnit = 22;

}  // namespace

void NutCycleMemory::Reset(Clock::time_point now) {
  *this = NutCycleMemory();
  resetAt_ = now;
}

bool NutCycleMemory::Note(Unit& unit, bool answered, bool countsAsMiss, Clock::time_point now) {
  if (answered) {
    unit.known = true;
    unit.misses = 0;
    unit.lastAnswer = now;
    return true;
  }
  if (!unit.known) return false;
  if (countsAsMiss) ++unit.misses;
  if (unit.misses >= kMissesToForget && now - unit.lastAnswer >= kHoldTime) unit.known = false;
  return unit.known;
}

void NutCycleMemory::Take(const CycleReport& cycle, Clock::time_point now) {
  CycleReport next;
  next.polled = cycle.polled;
  next.systemPolled = cycle.systemPolled;
  next.systemMissedInRow = cycle.systemMissedInRow;

  const bool systemAnswered = cycle.system.has_value();
  if (Note(system_, systemAnswered, cycle.systemPolled, now))
    next.system = systemAnswered ? cycle.system : held_.system;
  // Misses outlive the forgetting, so a system that once answered is timed from its last answer
  // and one that never did from Reset.
  const Clock::time_point silentSince = system_.known || system_.misses > 0 ? system_.lastAnswer : resetAt_;
  systemSilentLongEnough_ =
      !systemAnswered && now - silentSince >= kHoldTime && (system_.misses >= kMissesToForget || !system_.known);

  for (int id = 0; id < CycleReport::kUnitCount; ++id) {
    Unit& unit = units_[id];
    const bool answered = cycle.answered[id];
    // Once a unit has one miss, cycles that skip it count too: polled and silent once, then left
    // out twice, it reaches 3 misses and is dropped if 5 s have passed since its answer.
    if (!Note(unit, answered, cycle.polled[id] || unit.misses > 0, now)) continue;
    next.answered[id] = true;
    next.inverters[id] = cycle.inverters[id] ? cycle.inverters[id] : held_.inverters[id];
  }
  // A unit that answered without its status (it identified itself) keeps the last one.
  const auto keep = [&](int id, const auto& fresh, const auto& last) {
    return next.answered[id] ? (fresh ? fresh : last) : std::nullopt;
  };
  next.bypass = keep(kBypassUnit, cycle.bypass, held_.bypass);
  next.threePhase = keep(kThreePhaseUnit, cycle.threePhase, held_.threePhase);
  // The fallbacks above read held_, so it may be replaced only now.
  held_ = std::move(next);
  WorkOutTotals();
}

void NutCycleMemory::WorkOutTotals() {
  CycleAccumulators totals;
  for (int id = 0; id < CycleReport::kUnitCount; ++id) {
    if (held_.inverters[id]) totals.AddInverter(id, *held_.inverters[id]);
  }
  CycleResults results;
  totals.StoreResults(results);
  held_.referenceFrequency = totals.ReferenceFrequency();
  held_.averageInputVoltage = results.averageInputVoltage;
  held_.hottestTemperature = results.hottestTemperature;
}

bool NutCycleMemory::Whole() const {
  if (!held_.system) return false;
  for (int n = kFirstInverter; n <= kBypassUnit; ++n) {
    // link starts at unit 1, so the bypass, unit 21, is link[20].
    if (held_.system->link[n - 1] != kAnswering) continue;
    const bool haveStatus = n == kBypassUnit ? held_.bypass.has_value() : held_.inverters[n].has_value();
    if (!haveStatus) return false;
  }
  return true;
}

}  // namespace kestrava
