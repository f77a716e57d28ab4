#pragma once
// The poll cycle's model of the system: the poll state of every unit, the unit being
// polled, the probe pointer and the system skip count, with the choice of the next
// target and of the command it is polled with. Pure logic, no I/O. UI thread only.
//
// One cycle polls the system (unless skipped), then every unit 0 .. 24 that is
// Expected or Identified, and among them the one Unconfirmed unit the probe pointer
// rests on.

#include <array>
#include <cstdint>

#include "monitor/ModuleState.h"

namespace kestrava {

class PollCycle {
 public:
  static constexpr int kSystem = 25;
  static constexpr int kUnitCount = 25;  // units 0 .. 24

  // Poll commands.
  static constexpr uint8_t kIdentify = 0x01;
  static constexpr uint8_t kLoaderState = 0x0B;
  static constexpr uint8_t kSystemStatus = 0x61;
  static constexpr uint8_t kUnitStatus = 0x63;

  PollCycle();

  // Every unit and the system Unconfirmed, probe pointer 21, target the system,
  // skip count 0.
  void Reset();

  // State of unit 0 .. 24 or of the system (25); Lost for any other id.
  ModuleState State(int moduleId) const;
  void SetState(int moduleId, ModuleState state);

  int Target() const { return target_; }
  int ProbePointer() const { return probe_; }
  unsigned SystemSkip() const { return systemSkip_; }
  void SetSystemSkip(unsigned cycles) { systemSkip_ = cycles; }

  // Moves the target from the unit just finished to the next one to poll. Returns true
  // when the cycle wrapped (passed unit 21), so the system row is due.
  bool ChooseNext();

  // The command the target is polled with in its present state.
  uint8_t CommandFor(int moduleId) const;

  // Expected or Identified; false for -1.
  bool IsPresent(int moduleId) const;
  // A unit answered another window: the system's skip count ends; any other unit
  // becomes Expected unless it is Identified.
  void NoteAnswered(int moduleId);

 private:
  std::array<ModuleState, kUnitCount> units_;
  ModuleState system_ = ModuleState::Unconfirmed;
  int target_ = -1;
  int probe_ = -1;
  unsigned systemSkip_ = 0;
};

}  // namespace kestrava
