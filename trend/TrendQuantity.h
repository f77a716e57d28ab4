#pragma once
// The measured quantities the trend history records: every number the status lists show
// for a unit (inverter modules and the bypass), with its title, its unit and how the
// status reply carries it. A quantity is kept as the reply's own 16-bit integer and
// turned into its physical unit only when read. Pure functions and constant data,
// thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/CycleReport.h"

namespace kestrava {

// One measured quantity a unit's status reply carries and the status lists show as a number.
// Inverter modules carry the first ten, the bypass the other nine.
enum class TrendQuantity : uint8_t {
  ActivePower,            // W
  ApparentPower,          // VA
  OutputCurrent,          // 0.1 A
  Load,                   // %
  OutputVoltage,          // V
  OutputFrequency,        // 0.1 Hz
  InputVoltage,           // 0.1 V
  InputCurrent,           // A
  Temperature1,           // K, shown in degrees Celsius
  Temperature2,           // K
  BypassInverterVoltage,  // V
  BypassInverterFrequency,  // 0.1 Hz
  MainsVoltage,           // V
  MainsFrequency,         // 0.1 Hz
  BypassOutputVoltage,    // V
  BypassOutputCurrent,    // A
  BypassOutputPower,      // 0.1 kW
  BypassApparentPower,    // 0.1 kVA
  BypassTemperature,      // K
};
constexpr size_t kTrendQuantityCount = 19;

struct TrendQuantityInfo {
  TrendQuantity quantity;
  const char* csvName;  // ASCII column name in the CSV header, e.g. "output_voltage_V"
  std::string title;    // Russian title as the lists name it, UTF-8, e.g. "Выходное напряжение"
  std::string unit;     // physical unit, UTF-8, e.g. "В", "%", "°C", "Гц", "кВт", "кВ*А", "А"
  // The physical value of a raw reply integer r is r / divisor + offset (offset -273 turns
  // kelvin into degrees Celsius exactly as the lists do); `decimals` is 1 for tenths.
  int divisor = 1;
  int offset = 0;
  int decimals = 0;
};

// Every quantity, in the order charts and CSV columns use (the order of TrendQuantity).
const std::vector<TrendQuantityInfo>& TrendQuantities();
const TrendQuantityInfo& TrendQuantityOf(TrendQuantity quantity);

// A unit's raw values in one cycle, indexed by TrendQuantity; kTrendGap where the unit
// gave no value (it did not answer, or does not carry the quantity). A reply's 65535,
// which no real measurement reaches, is kept as 65534 so that it stays a value.
constexpr uint16_t kTrendGap = 0xFFFF;
using TrendRawValues = std::array<uint16_t, kTrendQuantityCount>;
// The raw values of every unit 0 .. 24 in one cycle.
using TrendCycleValues = std::array<TrendRawValues, CycleReport::kUnitCount>;

// The values each unit reported in `report`: an inverter status gives the module
// quantities, the bypass status (unit 21) the bypass ones; everything else is a gap.
TrendCycleValues ReadTrendValues(const CycleReport& report);
// True when `values` holds at least one value.
bool HasTrendValue(const TrendRawValues& values);

// The physical value of raw integer `raw` of `quantity` (raw must not be kTrendGap).
double PhysicalValue(TrendQuantity quantity, uint16_t raw);
// The same value as a decimal text with '.' as separator and the quantity's decimals,
// whatever the locale: "230.5", "-3", "49.9".
std::string PhysicalText(TrendQuantity quantity, uint16_t raw);

}  // namespace kestrava
