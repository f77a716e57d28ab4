/*
 * Turns a cycle's status replies into fixed arrays of raw integers, and those integers back into
 * physical numbers or text. ReadTrendValues() fills the arrays on the way in; PhysicalValue() and
 * PhysicalText() apply a quantity's divisor and offset on the way out. Both directions index by
 * the numeric value of TrendQuantity, so the enum, the table in TrendQuantities() and the arrays
 * must keep the same order.
 */
#include "trend/TrendQuantity.h"

#include <cstdlib>

#include "app/ModuleNames.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

// A whole number, so a temperature stays an integer: a raw 318 reads as 45.
constexpr int kKelvinOffset = -273;  // as the lists turn kelvin into degrees Celsius

// The number of decimals follows from the divisor: 10 gives one, any other divisor none. A new
// scale such as 100 would need this rule and PhysicalText() extended together.
TrendQuantityInfo Info(TrendQuantity quantity, const char* csvName, StringId title, StringId unit, int divisor = 1,
                       int offset = 0) {
  return TrendQuantityInfo{quantity, csvName, Text(title), Text(unit), divisor, offset, divisor == 10 ? 1 : 0};
}

// Keeps a real reading from being taken for a gap: 65535 becomes 65534, every other value passes
// unchanged.
uint16_t Kept(uint16_t raw) { return raw == kTrendGap ? kTrendGap - 1 : raw; }

}  // namespace

const std::vector<TrendQuantityInfo>& TrendQuantities() {
  using Q = TrendQuantity;
  // Built on the first call, with the titles and units Text() gives at that moment, and kept until
  // the program ends. The rows must stand in enum order, since TrendQuantityOf() uses the enum
  // value as the row number; a row out of place would give a quantity another one's name and
  // scale.
  static const std::vector<TrendQuantityInfo> quantities = {
      Info(Q::ActivePower, "active_power_W", IDS_TREND_ACTIVE_POWER, IDS_TREND_UNIT_WATTS),
      Info(Q::ApparentPower, "apparent_power_VA", IDS_TREND_APPARENT_POWER, IDS_TREND_UNIT_VOLT_AMPERES),
      Info(Q::OutputCurrent, "output_current_A", IDS_TREND_OUTPUT_CURRENT, IDS_TREND_UNIT_AMPERES, 10),
      Info(Q::Load, "load_pct", IDS_TREND_LOAD, IDS_TREND_UNIT_PERCENT),
      Info(Q::OutputVoltage, "output_voltage_V", IDS_TREND_OUTPUT_VOLTAGE, IDS_TREND_UNIT_VOLTS),
      Info(Q::OutputFrequency, "output_frequency_Hz", IDS_TREND_OUTPUT_FREQUENCY, IDS_TREND_UNIT_HERTZ, 10),
      Info(Q::InputVoltage, "input_voltage_V", IDS_TREND_INPUT_VOLTAGE, IDS_TREND_UNIT_VOLTS, 10),
      Info(Q::InputCurrent, "input_current_A", IDS_TREND_INPUT_CURRENT, IDS_TREND_UNIT_AMPERES),
      Info(Q::Temperature1, "temperature_1_degC", IDS_TREND_TEMPERATURE_1, IDS_TREND_UNIT_CELSIUS, 1, kKelvinOffset),
      Info(Q::Temperature2, "temperature_2_degC", IDS_TREND_TEMPERATURE_2, IDS_TREND_UNIT_CELSIUS, 1, kKelvinOffset),
      Info(Q::BypassInverterVoltage, "bypass_inverter_voltage_V", IDS_TREND_BYPASS_INVERTER_VOLTAGE,
           IDS_TREND_UNIT_VOLTS),
      Info(Q::BypassInverterFrequency, "bypass_inverter_frequency_Hz", IDS_TREND_BYPASS_INVERTER_FREQUENCY,
           IDS_TREND_UNIT_HERTZ, 10),
      Info(Q::MainsVoltage, "mains_voltage_V", IDS_TREND_MAINS_VOLTAGE, IDS_TREND_UNIT_VOLTS),
      Info(Q::MainsFrequency, "mains_frequency_Hz", IDS_TREND_MAINS_FREQUENCY, IDS_TREND_UNIT_HERTZ, 10),
      Info(Q::BypassOutputVoltage, "bypass_output_voltage_V", IDS_TREND_BYPASS_OUTPUT_VOLTAGE, IDS_TREND_UNIT_VOLTS),
      Info(Q::BypassOutputCurrent, "bypass_output_current_A", IDS_TREND_BYPASS_OUTPUT_CURRENT,
           IDS_TREND_UNIT_AMPERES),
      Info(Q::BypassOutputPower, "bypass_output_power_kW", IDS_TREND_BYPASS_OUTPUT_POWER, IDS_TREND_UNIT_KILOWATTS,
           10),
      Info(Q::BypassApparentPower, "bypass_apparent_power_kVA", IDS_TREND_BYPASS_APPARENT_POWER,
           IDS_TREND_UNIT_KILOVOLT_AMPERES, 10),
      Info(Q::BypassTemperature, "bypass_temperature_degC", IDS_TREND_BYPASS_TEMPERATURE, IDS_TREND_UNIT_CELSIUS, 1,
           kKelvinOffset),
  };
  return quantities;
}

const TrendQuantityInfo& TrendQuantityOf(TrendQuantity quantity) {
  return TrendQuantities()[static_cast<size_t>(quantity)];
}

TrendCycleValues ReadTrendValues(const CycleReport& report) {
  using Q = TrendQuantity;
  TrendCycleValues cycle;
  // A new std::array of integers holds indeterminate values, so everything starts as a gap and the
  // code below writes only what was reported.
  for (TrendRawValues& unit : cycle) unit.fill(kTrendGap);
  const auto set = [](TrendRawValues& values, Q quantity, uint16_t raw) {
    values[static_cast<size_t>(quantity)] = Kept(raw);
  };
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit) {
    const auto& s = report.inverters[unit];
    // No status for this unit in the cycle: its array stays all gaps, which HasTrendValue()
    // reports as false.
    if (!s) continue;
    TrendRawValues& values = cycle[unit];
    set(values, Q::ActivePower, s->activePower);
    set(values, Q::ApparentPower, s->apparentPower);
    set(values, Q::OutputCurrent, s->outputCurrent);
    set(values, Q::Load, s->load);
    set(values, Q::OutputVoltage, s->outputVoltage);
    set(values, Q::OutputFrequency, s->outputFrequency);
    set(values, Q::InputVoltage, s->inputVoltage);
    set(values, Q::InputCurrent, s->inputCurrent);
    set(values, Q::Temperature1, s->temperature1);
    set(values, Q::Temperature2, s->temperature2);
  }
  if (const auto& b = report.bypass) {
    // The bypass quantities have indices of their own, so writing them leaves the inverter
    // quantities of the same array as they are.
    TrendRawValues& values = cycle[kBypassModule];
    set(values, Q::BypassInverterVoltage, b->inverterVoltage);
    set(values, Q::BypassInverterFrequency, b->inverterFrequency);
    set(values, Q::MainsVoltage, b->mainsVoltage);
    set(values, Q::MainsFrequency, b->mainsFrequency);
    set(values, Q::BypassOutputVoltage, b->outputVoltage);
    set(values, Q::BypassOutputCurrent, b->outputCurrent);
    set(values, Q::BypassOutputPower, b->outputPower);
    set(values, Q::BypassApparentPower, b->apparentPower);
    set(values, Q::BypassTemperature, b->temperature);
  }
  return cycle;
}

bool HasTrendValue(const TrendRawValues& values) {
  for (const uint16_t raw : values)
    if (raw != kTrendGap) return true;
  return false;
}

// A raw 2305 with divisor 10 gives 230.5; a raw 298 in kelvin gives 298 - 273 = 25. A gap is not
// checked for here and would come out as an ordinary number, so callers test for kTrendGap first.
double PhysicalValue(TrendQuantity quantity, uint16_t raw) {
  const TrendQuantityInfo& info = TrendQuantityOf(quantity);
  return static_cast<double>(raw) / info.divisor + info.offset;
}

// The offset is multiplied by the divisor so that both terms count in the same steps before they
// are added. A raw 270 in kelvin gives -3, written as "-3".
std::string PhysicalText(TrendQuantity quantity, uint16_t raw) {
  const TrendQuantityInfo& info = TrendQuantityOf(quantity);
  // Integer arithmetic in the reply's own resolution, so no rounding and no locale.
  const long scaled = static_cast<long>(raw) + static_cast<long>(info.offset) * info.divisor;
  // The sign is written separately and the digits come from the absolute value, since a negative
  // remainder would put a second minus after the point.
  const long whole = std::labs(scaled) / info.divisor;
  std::string text = scaled < 0 ? "-" : "";
  text += std::to_string(whole);
  if (info.decimals > 0) {
    text += '.';
    // With one decimal the divisor is 10, so the remainder is a single digit and needs no padding:
    // 2305 gives "230.5" and 2300 gives "230.0".
    text += std::to_string(std::labs(scaled) % info.divisor);
  }
  return text;
}

}  // namespace kestrava
