/*
 * Adds up the inverter replies of one poll cycle and turns the totals into display cells and
 * stored results. AddInverter and AddParameterMemoryFault feed the counters; the const methods
 * read them without clearing, so a Reset must separate two cycles. Two module counts are kept: all
 * decoded replies, used for the input voltage mean, and those with the output connected.
 */
#include "monitor/CycleAccumulators.h"

#include <algorithm>

#include "app/StringTable.h"
#include "monitor/UnitFormat.h"

namespace kestrava {

void CycleAccumulators::AddInverter(int moduleId, const InverterStatus& s) {
  if (s.OutputConnected()) hottest_ = std::max({hottest_, s.temperature1, s.temperature2});
  if (moduleId == 0) return;  // the module off the bus counts only for the temperature
  ++decodedCount_;
  if (s.OutputConnected()) {
    ++connectedCount_;
    outputVoltageSum_ += s.outputVoltage;
  }
  if (s.OnButton()) ++onButtonCount_;
  if (s.OffButton()) ++offButtonCount_;
  activePowerSum_ += s.activePower;
  apparentPowerSum_ += s.apparentPower;
  outputCurrentSum_ += s.outputCurrent;
  loadSum_ = static_cast<uint16_t>(loadSum_ + s.load);
  // A synchronised reply always replaces the stored value; an unsynchronised one counts only while
  // nothing is stored. Replies of 499 unsynchronised, 500 synchronised and 498 unsynchronised
  // leave 500.
  if (s.Synchronised() || referenceFrequency_ < 0) referenceFrequency_ = s.outputFrequency;
  inputVoltageSum_ += s.inputVoltage;
  inputVoltageMin_ = std::min(inputVoltageMin_, s.inputVoltage);
  inputVoltageMax_ = std::max(inputVoltageMax_, s.inputVoltage);
  inputCurrentSum_ += s.inputCurrent;
}

void CycleAccumulators::AddParameterMemoryFault() { ++memoryFaultCount_; }

int CycleAccumulators::AverageInputVoltage() const {
  const uint32_t m = decodedCount_;
  if (m == 0) return -1;
  // Sums are kept wide so that many modules cannot overflow them.
  if (m <= 2) return static_cast<int>((inputVoltageSum_ + m / 2) / m);
  // One lowest and one highest reading are dropped, and half the divisor rounds to nearest: 2200,
  // 2300, 2301, 2500 give (9301 - 2500 - 2200 + 1) / 2 = 2301.
  return static_cast<int>((inputVoltageSum_ - inputVoltageMax_ - inputVoltageMin_ + (m - 2) / 2) / (m - 2));
}

std::vector<std::pair<int, std::string>> CycleAccumulators::SystemRowCells() const {
  const std::string missing = Text(IDS_VALUE_MISSING);
  const uint32_t n = connectedCount_;
  const int average = AverageInputVoltage();
  return {
      {4, FormatWatts(activePowerSum_)},
      {5, FormatVoltAmperes(apparentPowerSum_)},
      {6, FormatCurrent(outputCurrentSum_)},
      {7, n > 0 ? FormatWithUnit((loadSum_ + n / 2) / n, IDS_UNIT_PERCENT) : missing},
      {8, n > 0 ? FormatWithUnit((outputVoltageSum_ + n / 2) / n, IDS_UNIT_VOLTS) : missing},
      {9, referenceFrequency_ >= 0 ? FormatFrequency(static_cast<uint16_t>(referenceFrequency_)) : missing},
      {10, average >= 0 ? FormatVoltageTenths(static_cast<uint16_t>(average)) : missing},
      {11, FormatWithUnit(inputCurrentSum_, IDS_UNIT_AMPERES)},
      {19, onButtonCount_ > 0 ? FormatCount(onButtonCount_) : missing},
      {20, offButtonCount_ > 0 ? FormatCount(offButtonCount_) : missing},
  };
}

void CycleAccumulators::StoreResults(CycleResults& results) const {
  // Only entries 25 and 26 are written; the per-unit flags 0 to 24 stay as they are.
  results.memoryFlags[25] = memoryFaultCount_ == 0 ? 1 : 0;
  results.memoryFlags[26] = connectedCount_ > 0 ? 1 : 0;
  results.hottestTemperature = hottest_;
  results.averageInputVoltage = AverageInputVoltage();
}

}  // namespace kestrava
