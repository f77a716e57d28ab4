#pragma once
// What one full poll cycle reported, unit by unit, in decoded form: the system's
// summary, the status replies of the units and the cycle's totals. Filled by the main
// window while the cycle runs and kept from the last full cycle for readers that need
// the values rather than the list texts (the NUT driver). Plain data, UI thread only.

#include <array>
#include <optional>

#include "monitor/StatusDecoder.h"

namespace kestrava {

struct CycleReport {
  static constexpr int kUnitCount = 25;  // units 0 .. 24

  // The system's status reply, when it answered in the cycle.
  std::optional<SystemStatus> system;
  // Units 0 .. 24 that replied from their own address in the cycle, whatever the reply.
  std::array<bool, kUnitCount> answered{};
  // Units 0 .. 24 that the cycle polled, and whether it polled the system (a system that
  // missed a reply is left out of the next two cycles).
  std::array<bool, kUnitCount> polled{};
  bool systemPolled = false;
  // The last inverter status reply of each unit in the cycle, by ModuleId.
  std::array<std::optional<InverterStatus>, kUnitCount> inverters;
  std::optional<BypassStatus> bypass;
  std::optional<ThreePhaseStatus> threePhase;

  // Full cycles in a row, ending with this one, in which the system did not answer.
  unsigned systemMissedInRow = 0;

  // Totals as the system row shows them: the reference output frequency (tenths of
  // Hz, -1 none), the trimmed mean input voltage (tenths of V, -1 none) and the hottest
  // semiconductor temperature of a module with its output connected (K, 0 none).
  int referenceFrequency = -1;
  int averageInputVoltage = -1;
  int hottestTemperature = 0;
};

}  // namespace kestrava
