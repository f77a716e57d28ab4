#pragma once
// The value formatters of the status lists, with their unit texts. Pure functions,
// thread-safe; texts are UTF-8.

#include <cstdint>
#include <string>

#include "app/StringTable.h"

namespace kestrava {

// Rounded to tens of watts: ((v + 5) div 10) x 10 and "Вт".
std::string FormatWatts(uint32_t v);
// Rounded to tens of volt-amperes, "В*А".
std::string FormatVoltAmperes(uint32_t v);
// Tenths of kW as "12.3кВт".
std::string FormatKilowatts(uint16_t v);
// Tenths of kVA as "12.3кВ*А".
std::string FormatKilovoltAmperes(uint16_t v);
// Tenths of A: "99.9 A" below 1000, whole amperes rounded ("100 A") from 1000 on.
std::string FormatCurrent(uint32_t v);
// Tenths of Hz as "50.0Гц".
std::string FormatFrequency(uint16_t v);
// Tenths of V as "230.5В".
std::string FormatVoltageTenths(uint16_t v);
// Kelvin as "25 °C/77 °F" (Fahrenheit truncated toward zero).
std::string FormatTemperature(uint16_t k);
// A plain value followed by a unit text: "%d%s".
std::string FormatWithUnit(long long v, StringId unit);
// A count: "%d".
std::string FormatCount(long long v);

}  // namespace kestrava
