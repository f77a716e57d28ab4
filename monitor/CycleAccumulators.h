#pragma once
// Sums, extremes and counts of the inverter status replies of one poll cycle, and the
// results kept from the last full cycle. UI thread only.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "monitor/StatusDecoder.h"

namespace kestrava {

// What the last full cycle showed; read by the other windows.
struct CycleResults {
  // Per unit 0 .. 24: the unit's last inverter or bypass status reply showed neither
  // fault 8 nor fault 9. Index 25: no such fault in the last full cycle. Index 26: some
  // inverter output was connected.
  std::array<uint8_t, 27> memoryFlags{};
  int averageInputVoltage = -1;  // tenths of V
  int hottestTemperature = 0;    // K
};

class CycleAccumulators {
 public:
  CycleAccumulators() = default;
  void Reset() { *this = CycleAccumulators(); }

  // An inverter status reply of `moduleId`; unit 0 adds only its temperatures.
  void AddInverter(int moduleId, const InverterStatus& status);
  // A reply (inverter or bypass) that reported fault 8 or 9.
  void AddParameterMemoryFault();

  // The cells of the system row for the cycle just ended, as (column, text).
  std::vector<std::pair<int, std::string>> SystemRowCells() const;
  // Stores the cycle's results (flags 25 and 26, average input voltage, hottest
  // temperature) into `results`.
  void StoreResults(CycleResults& results) const;

  // Trimmed mean of the input voltages, 16-bit arithmetic; -1 when nothing was decoded.
  int AverageInputVoltage() const;
  // The reference output frequency of the cycle so far, tenths of Hz; -1 when none.
  int ReferenceFrequency() const { return referenceFrequency_; }

 private:
  int32_t referenceFrequency_ = -1;
  uint8_t decodedCount_ = 0;
  uint8_t connectedCount_ = 0;
  uint32_t activePowerSum_ = 0;
  uint32_t apparentPowerSum_ = 0;
  uint32_t outputCurrentSum_ = 0;
  uint16_t loadSum_ = 0;
  uint32_t outputVoltageSum_ = 0;
  uint32_t inputVoltageSum_ = 0;
  uint16_t inputVoltageMin_ = 0xFFFF;
  uint16_t inputVoltageMax_ = 0;
  uint32_t inputCurrentSum_ = 0;
  uint8_t onButtonCount_ = 0;
  uint8_t offButtonCount_ = 0;
  uint8_t memoryFaultCount_ = 0;
  uint16_t hottest_ = 0;
};

}  // namespace kestrava
