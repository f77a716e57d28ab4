/*
 * Turns the raw bytes of one log entry into the text shown in the event column. DescribeEvent
 * picks a layout by the first byte, the event code, and lets ParameterText handle the codes that
 * concern a parameter. Both track in `used` how many leading bytes the text already covers.
 * Whatever lies beyond is listed as plain decimal numbers, so an unknown code or an unexpected
 * length still shows every detail byte.
 */
#include "eventlog/EventDescription.h"

#include "app/ByteHelpers.h"
#include "app/CodeTexts.h"
#include "app/Format.h"
#include "app/StringTable.h"
#include "monitor/ParameterDescriber.h"

namespace kestrava {

namespace {

// Events about one parameter: code, parameter index, and optionally the 16-bit value the
// parameter had before.
//   | code | index | old value hi lo (optional) |
constexpr uint8_t kIncompatibleParameters = 12;
constexpr uint8_t kParameterUpdated = 168;
constexpr uint8_t kModuleParameterChanged = 169;
constexpr uint8_t kParameterSetAutomatically = 170;
constexpr uint8_t kBypassParametersUpdated = 171;
constexpr uint8_t kParameterRefused = 183;
// Other events with details: | code | detail ... |
constexpr uint8_t kInternalOvervoltage = 144;  // input volts, output volts
constexpr uint8_t kInverterSystemReady = 150;  // inverter count, 1: synchronisation setting
constexpr uint8_t kMemoryInitialised = 182;    // previous status

// Lengths of the two runs of catalogue names, indexed by adding the parameter index to the first
// id. An index at or past the length keeps its decimal number as the name.
constexpr int kInverterNames = 28;
constexpr int kBypassNames = 21;

bool IsParameterEvent(uint8_t code) {
  switch (code) {
    case kIncompatibleParameters:
    case kParameterUpdated:
    case kModuleParameterChanged:
    case kParameterSetAutomatically:
    case kBypassParametersUpdated:
    case kParameterRefused: return true;
    default: return false;
  }
}

// Needs n >= 2, which DescribeEvent ensures by returning early for a lone code. `used` tells the
// caller how many bytes were consumed, 2 or 4.
std::string ParameterText(uint8_t code, const uint8_t* data, size_t n, const ParameterDescribers& describers,
                          size_t* used) {
  const int index = data[1];
  int value = 0;
  *used = 2;
  if (n >= 4) {
    // High byte first: the bytes 168, 5, 1, 44 mean parameter 5 with old value 1 * 256 + 44 = 300.
    value = GetU16BE(data + 2);
    *used = 4;
  }
  const bool bypass = code == kBypassParametersUpdated;
  std::string name = std::to_string(index);
  if (bypass && index < kBypassNames) name = Text(static_cast<StringId>(IDS_PARAM_NAME_BYP_00 + index));
  if (!bypass && index < kInverterNames) name = Text(static_cast<StringId>(IDS_PARAM_NAME_INV_00 + index));
  std::string valueText = std::to_string(value);
  const ParameterDescriber* first = bypass ? describers.bypass : describers.inverter;
  const ParameterDescriber* second = bypass ? nullptr : describers.system;
  // The first describer that knows the parameter wins; the system one is asked only for non-bypass
  // events. Results go to local strings first, so a refusal leaves the fallback name and number
  // intact.
  for (const ParameterDescriber* bar : {first, second}) {
    std::string barName;
    std::string barValue;
    if (bar != nullptr && bar->DescribeParameter(index, value, &barName, &barValue)) {
      name = barName;
      valueText = barValue;
      break;
    }
  }
  std::string out = name;
  // With n = 3 there is no complete old value: the odd byte stays uncounted and DescribeEvent
  // lists it as a number.
  if (*used == 4) out += ", " + Format(IDS_LOG_OLD_VALUE, valueText).value_or(valueText);
  return out;
}

}  // namespace

std::string DescribeEvent(const uint8_t* data, size_t n, const ParameterDescribers& describers) {
  if (n == 0) return Text(IDS_LOG_NONE);
  const uint8_t code = data[0];
  std::string out = EventCodeText(code);
  if (n == 1) return out;
  out += " (";
  size_t used = 1;
  if (IsParameterEvent(code)) {
    out += ParameterText(code, data, n, describers, &used);
  } else if (code == kInternalOvervoltage) {
    // With a single detail byte `used` stays 1, and that byte falls through to the plain listing
    // below.
    if (n >= 3) {
      out += Format(IDS_LOG_VOLTAGES, static_cast<int>(data[1]), static_cast<int>(data[2])).value_or("");
      used = 3;
    }
  } else if (code == kInverterSystemReady) {
    out += Format(IDS_LOG_INVERTERS, static_cast<int>(data[1])).value_or("");
    used = 2;
    if (n >= 3 && data[2] == 1) {
      out += ", " + Text(IDS_LOG_SYNC_SETTING);
      used = 3;
    }
  } else if (code == kMemoryInitialised) {
    out += Format(IDS_LOG_OLD_STATUS, static_cast<int>(data[1])).value_or("");
    used = 2;
  }
  if (used < n) {
    // The comma separates the listing from text already written. For 150, 2, 7 the inverter text
    // covers two bytes, then the comma, the label and 7 follow.
    if (used > 1) out += ", ";
    out += Text(IDS_LOG_CODE);
    for (size_t i = used; i < n; ++i) {
      if (i > used) out += ", ";
      out += std::to_string(data[i]);
    }
  }
  return out + ")";
}

}  // namespace kestrava
