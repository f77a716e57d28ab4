/*
 * Turns raw readings into display texts through two shared helpers, one for whole numbers and one
 * for tenths, using integer arithmetic throughout.
 */
#include "monitor/UnitFormat.h"

#include "app/Format.h"

namespace kestrava {

namespace {

// The patterns are fixed and match their arguments, so Format cannot fail here.
std::string Whole(long long v, StringId unit) { return Format("%d%s", v, Text(unit)).value_or(std::string()); }

std::string Tenths(uint32_t v, StringId unit) {
  return Format("%d.%d%s", v / 10, v % 10, Text(unit)).value_or(std::string());
}

// Halves round up: 1234 gives 1230 and 1235 gives 1240.
uint32_t RoundToTens(uint32_t v) { return (v + 5) / 10 * 10; }

}  // namespace

std::string FormatWatts(uint32_t v) { return Whole(RoundToTens(v), IDS_UNIT_WATTS); }

std::string FormatVoltAmperes(uint32_t v) { return Whole(RoundToTens(v), IDS_UNIT_VOLT_AMPERES); }

std::string FormatKilowatts(uint16_t v) { return Tenths(v, IDS_UNIT_KILOWATTS); }

std::string FormatKilovoltAmperes(uint16_t v) { return Tenths(v, IDS_UNIT_KILOVOLT_AMPERES); }

// 999 gives 99.9 and 1000 gives 100. Above that the tenth is rounded away, so 1004 gives 100 and
// 1005 gives 101.
std::string FormatCurrent(uint32_t v) {
  if (v < 1000) return Tenths(v, IDS_UNIT_AMPERES);
  return Whole((static_cast<long long>(v) + 5) / 10, IDS_UNIT_AMPERES);
}

std::string FormatFrequency(uint16_t v) { return Tenths(v, IDS_UNIT_HERTZ); }

std::string FormatVoltageTenths(uint16_t v) { return Tenths(v, IDS_UNIT_VOLTS); }

// 298 K gives 25 and (2682 - 2296) / 5 = 77. Signed arithmetic lets readings below 273 K come out
// negative: 255 K gives -18, and -1 / 5 truncates to 0 Fahrenheit.
std::string FormatTemperature(uint16_t k) {
  const int kelvin = k;
  const int celsius = kelvin - 273;
  const int fahrenheit = (9 * kelvin - 2296) / 5;  // C++ division truncates toward zero
  return Format("%d%s/%d%s", celsius, Text(IDS_UNIT_CELSIUS), fahrenheit, Text(IDS_UNIT_FAHRENHEIT))
      .value_or(std::string());
}

std::string FormatWithUnit(long long v, StringId unit) { return Whole(v, unit); }

std::string FormatCount(long long v) { return Format("%d", v).value_or(std::string()); }

}  // namespace kestrava
