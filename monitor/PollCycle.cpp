/*
 * Chooses which unit to poll next and with which command. ChooseNext walks from the last target
 * through units 0 to 24 and on to the system at 25, stopping at present units and at the one being
 * probed; SetState and NoteAnswered change the states it goes by. A unit left Unconfirmed keeps
 * the probe pointer, which moves on once that state changes.
 */
#include "monitor/PollCycle.h"

namespace kestrava {

namespace {
constexpr int kBypass = 21;
constexpr int kTestUnit = 23;
constexpr int kUpdateAddress = 24;

bool Present(ModuleState state) { return state == ModuleState::Expected || state == ModuleState::Identified; }
}  // namespace

PollCycle::PollCycle() { units_.fill(ModuleState::Unconfirmed); }

void PollCycle::Reset() {
  units_.fill(ModuleState::Unconfirmed);
  system_ = ModuleState::Unconfirmed;
  probe_ = kBypass;
  target_ = kSystem;
  systemSkip_ = 0;
}

ModuleState PollCycle::State(int moduleId) const {
  if (moduleId == kSystem) return system_;
  if (moduleId < 0 || moduleId >= kUnitCount) return ModuleState::Lost;
  return units_[moduleId];
}

void PollCycle::SetState(int moduleId, ModuleState state) {
  if (moduleId == kSystem) {
    system_ = state;
  } else if (moduleId >= 0 && moduleId < kUnitCount) {
    units_[moduleId] = state;
  }
}

bool PollCycle::ChooseNext() {
  int i = target_;
  target_ = -1;
  bool wrapped = false;
  for (;;) {
    if (i == kSystem) {
      // Rest the probe pointer on the next unit that is still Unconfirmed.
      if (probe_ == -1) probe_ = kBypass;
      int failed = 0;
      while (units_[probe_] != ModuleState::Unconfirmed) {
        // Wraps from 24 to 0. After 25 misses no unit is Unconfirmed, and -1 matches no unit until
        // the next search restarts at 21.
        probe_ = (probe_ + 1) % kUnitCount;
        if (++failed == kUnitCount) {
          probe_ = -1;
          break;
        }
      }
      i = 0;
    } else {
      // Set on leaving 21 even when that unit was not polled, so units 22 to 24 come after the
      // wrap.
      if (i == kBypass) wrapped = true;
      ++i;
    }
    if (i == kSystem) {
      if (systemSkip_ > 0) {
        // A count of 2 passes the system over twice; each time the walk goes on at unit 0.
        --systemSkip_;
        continue;
      }
      target_ = kSystem;
      break;
    }
    if (i >= 0 && i < kUnitCount && (i == probe_ || Present(units_[i]))) {
      target_ = i;
      break;
    }
  }
  return wrapped;
}

uint8_t PollCycle::CommandFor(int moduleId) const {
  if (moduleId == kSystem) return kSystemStatus;
  if (State(moduleId) == ModuleState::Identified) {
    if (moduleId == kUpdateAddress) return kLoaderState;
    if (moduleId != kTestUnit) return kUnitStatus;
  }
  // Also reached by unit 23 when Identified, which gets no status command.
  return kIdentify;
}

bool PollCycle::IsPresent(int moduleId) const {
  if (moduleId == -1) return false;
  return Present(State(moduleId));
}

void PollCycle::NoteAnswered(int moduleId) {
  if (moduleId == kSystem) {
    systemSkip_ = 0;
  } else if (moduleId >= 0 && moduleId < kUnitCount && units_[moduleId] != ModuleState::Identified) {
    units_[moduleId] = ModuleState::Expected;
  }
}

}  // namespace kestrava
