/*
 * Turns raw reply frames into status structs, and those into the texts of list cells. Each Parse
 * function first checks reply code and length through Accept and returns false with the struct
 * untouched if they do not fit; otherwise it copies fields from fixed offsets. The row functions
 * take a filled struct and return (column, text) pairs, with flag, switch, alarm and indicator
 * bits worded by the small text functions. Nothing is kept between calls.
 */
#include "monitor/StatusDecoder.h"

#include <algorithm>
#include <cstring>

#include "app/ByteHelpers.h"
#include "app/CodeTexts.h"
#include "app/Format.h"
#include "app/StringTable.h"
#include "monitor/UnitFormat.h"

namespace kestrava {

namespace {

// Byte 1 counts the whole frame, header and CRC included; IdentificationBytes relies on this to
// find where the CRC starts.
size_t LengthOf(const uint8_t* frame) { return frame[1]; }

// The null test comes first because the other two read the frame. Only the length byte is
// compared, so the buffer must really hold that many bytes, and minLength has to cover the highest
// offset the caller reads.
bool Accept(const uint8_t* frame, uint8_t replyCode, size_t minLength) {
  return frame != nullptr && frame[4] == replyCode && LengthOf(frame) >= minLength;
}

// N comes from the destination array, so its declared size sets how many bytes are taken from the
// frame.
template <size_t N>
void CopyBytes(const uint8_t* from, std::array<uint8_t, N>& to) {
  std::memcpy(to.data(), from, N);
}

std::string FlagText(bool set, StringId id) { return set ? Text(id) : std::string(); }

}  // namespace

bool ParseSystemStatus(const uint8_t* frame, SystemStatus& status) {
  // Byte 3 must also be 0xFF here, a test the other parsers do not make.
  if (!Accept(frame, kSystemStatusReply, kSystemStatusMinLength) || frame[3] != 0xFF) return false;
  status.flags = frame[5];
  CopyBytes(frame + 6, status.link);
  CopyBytes(frame + 27, status.event);
  // The number is optional: a shorter frame is still accepted, and its number is set to 0 so that
  // no value from an earlier parse remains.
  status.hasSystemNumber = LengthOf(frame) >= kSystemNumberMinLength;
  status.systemNumber = status.hasSystemNumber ? GetU16BE(frame + 48) : 0;
  return true;
}

// The tests run in order of precedence and the first match wins. 0x02 gives redundancy, 0x22
// output connected, 0x62 on main and 0x63 on reserve; a value with bits 1 and 2 both clear is
// shutdown, whatever else is set.
std::string SystemStateText(uint8_t flags) {
  if ((flags & 0x06) == 0) return Text(IDS_SYSTEM_SHUTDOWN);
  if ((flags & 0x60) == 0) return Text(IDS_SYSTEM_REDUNDANCY);
  if ((flags & 0x40) == 0) return Text(IDS_SYSTEM_OUTPUT_CONNECTED);
  if ((flags & 0x01) != 0) return Text(IDS_SYSTEM_ON_RESERVE);
  return Text(IDS_SYSTEM_ON_MAIN);
}

// An absent system number leaves column 22 empty, as does a failed Format, while absent errors
// show the missing-value text.
RowCells SystemRowCells(const SystemStatus& status) {
  return {
      {1, SystemStateText(status.flags)},
      {3, Text((status.flags & 0x80) != 0 ? IDS_SYSTEM_ERRORS : IDS_VALUE_MISSING)},
      {22, status.hasSystemNumber ? Format(IDS_SYSTEM_NUMBER, status.systemNumber).value_or(std::string())
                                  : std::string()},
  };
}

bool ParseInverterStatus(const uint8_t* frame, InverterStatus& status) {
  if (!Accept(frame, kInverterStatusReply, kInverterStatusMinLength)) return false;
  status.flags = frame[5];
  status.lastEvent = frame[6];
  CopyBytes(frame + 7, status.faults);
  status.logHead = GetU16BE(frame + 15);
  status.activePower = GetU16BE(frame + 17);
  status.apparentPower = GetU16BE(frame + 19);
  status.outputCurrent = GetU16BE(frame + 21);
  status.load = frame[23];
  status.outputVoltage = GetU16BE(frame + 24);
  status.outputFrequency = GetU16BE(frame + 26);
  status.inputVoltage = GetU16BE(frame + 28);
  status.inputCurrent = GetU16BE(frame + 30);
  status.temperature1 = GetU16BE(frame + 32);
  status.temperature2 = GetU16BE(frame + 34);
  status.lit = frame[36];
  status.flashing = frame[37];
  return true;
}

RowCells InverterRowCells(const InverterStatus& s) {
  const std::string separator = " ";
  std::string outputPower;
  // Bits 3 to 6 share column 17 as four texts with a space between; bit 7 then goes to column 18.
  for (int bit = 3; bit <= 6; ++bit) {
    if (bit > 3) outputPower += separator;
    outputPower += IndicatorText(s.lit, s.flashing, bit);
  }
  return {
      {1, Text(s.OutputConnected() ? IDS_SYSTEM_OUTPUT_CONNECTED : IDS_SYSTEM_REDUNDANCY)},
      {2, EventCodeText(s.lastEvent)},
      {3, FaultListText(s.faults.data())},
      {4, FormatWatts(s.activePower)},
      {5, FormatVoltAmperes(s.apparentPower)},
      {6, FormatCurrent(s.outputCurrent)},
      {7, FormatWithUnit(s.load, IDS_UNIT_PERCENT)},
      {8, FormatWithUnit(s.outputVoltage, IDS_UNIT_VOLTS)},
      {9, FormatFrequency(s.outputFrequency)},
      {10, FormatVoltageTenths(s.inputVoltage)},
      {11, FormatWithUnit(s.inputCurrent, IDS_UNIT_AMPERES)},
      {12, FormatTemperature(s.temperature1)},
      {13, FormatTemperature(s.temperature2)},
      {14, IndicatorText(s.lit, s.flashing, 0)},
      {15, IndicatorText(s.lit, s.flashing, 1)},
      {16, IndicatorText(s.lit, s.flashing, 2)},
      {17, outputPower},
      {18, IndicatorText(s.lit, s.flashing, 7)},
      {19, FlagText(s.OnButton(), IDS_INVERTER_ON_BUTTON)},
      {20, FlagText(s.OffButton(), IDS_INVERTER_OFF_BUTTON)},
      {21, FlagText(s.Synchronised(), IDS_SYNCHRONISED)},
  };
}

bool ParseBypassStatus(const uint8_t* frame, BypassStatus& status) {
  if (!Accept(frame, kBypassStatusReply, kBypassStatusMinLength)) return false;
  status.flags = frame[5];
  status.lastEvent = frame[6];
  CopyBytes(frame + 7, status.faults);
  status.logHead = GetU16BE(frame + 15);
  status.switchState = frame[17];
  status.inverterVoltage = GetU16BE(frame + 18);
  status.inverterFrequency = GetU16BE(frame + 20);
  status.mainsVoltage = GetU16BE(frame + 22);
  status.mainsFrequency = GetU16BE(frame + 24);
  status.outputVoltage = GetU16BE(frame + 26);
  status.outputCurrent = GetU16BE(frame + 28);
  status.outputPower = GetU16BE(frame + 30);
  status.apparentPower = GetU16BE(frame + 32);
  status.temperature = GetU16BE(frame + 34);
  status.lit = frame[36];
  status.flashing = frame[37];
  status.alarmCauses = frame[38];
  return true;
}

std::string BypassSwitchText(uint8_t state) {
  switch (state) {
    case 0: return Text(IDS_BYPASS_SWITCH_OFF);
    case 1: return Text(IDS_BYPASS_SWITCH_MAINS);
    case 2: return Text(IDS_BYPASS_SWITCH_INVERTERS);
    default: return Text(IDS_ROW_UNKNOWN);
  }
}

// Walks the table and joins the texts of the set bits: 0x81 gives inverter voltage, separator,
// mains synchronisation. With 0x10 alone nothing is added and the missing-value text is returned.
std::string AlarmCausesText(uint8_t causes) {
  // Highest bit first; bit 4 has no text.
  static constexpr std::pair<int, StringId> kCauses[] = {
      {7, IDS_ALARM_INVERTER_VOLTAGE}, {6, IDS_ALARM_INVERTER_WAVEFORM}, {5, IDS_ALARM_CONTROL_BUS},
      {3, IDS_ALARM_MAINS_VOLTAGE},    {2, IDS_ALARM_MAINS_WAVEFORM},    {1, IDS_ALARM_MAINS_FREQUENCY},
      {0, IDS_ALARM_MAINS_SYNCHRONISATION},
  };
  std::string text;
  for (const auto& [bit, id] : kCauses) {
    if ((causes >> bit & 1) == 0) continue;
    if (!text.empty()) text += Text(IDS_LIST_SEPARATOR);
    text += Text(id);
  }
  return text.empty() ? Text(IDS_VALUE_MISSING) : text;
}

RowCells BypassRowCells(const BypassStatus& s) {
  RowCells cells = {
      {1, BypassSwitchText(s.switchState)},
      {2, EventCodeText(s.lastEvent)},
      {3, FaultListText(s.faults.data())},
      {4, AlarmCausesText(s.alarmCauses)},
      {5, FormatWithUnit(s.inverterVoltage, IDS_UNIT_VOLTS)},
      {6, FormatFrequency(s.inverterFrequency)},
      {7, FormatWithUnit(s.mainsVoltage, IDS_UNIT_VOLTS)},
      {8, FormatFrequency(s.mainsFrequency)},
      {9, FormatWithUnit(s.outputVoltage, IDS_UNIT_VOLTS)},
      {10, FormatWithUnit(s.outputCurrent, IDS_UNIT_AMPERES)},
      {11, FormatKilowatts(s.outputPower)},
      {12, FormatKilovoltAmperes(s.apparentPower)},
      {13, FormatTemperature(s.temperature)},
  };
  // Bit 0 lands in column 14 and bit 7 in column 21, so column 22 is the next free one.
  for (int bit = 0; bit < 8; ++bit) cells.emplace_back(14 + bit, IndicatorText(s.lit, s.flashing, bit));
  cells.emplace_back(22, FlagText((s.flags & 0x10) != 0, IDS_SYNCHRONISED));
  return cells;
}

// Byte 5 is not kept, unlike in the other status replies.
bool ParseThreePhaseStatus(const uint8_t* frame, ThreePhaseStatus& status) {
  if (!Accept(frame, kThreePhaseStatusReply, kThreePhaseStatusMinLength)) return false;
  status.lastEvent = frame[6];
  CopyBytes(frame + 7, status.faults);
  status.logHead = GetU16BE(frame + 15);
  return true;
}

std::string SelectedPhaseText(uint8_t phase) {
  switch (phase) {
    case 1: return Text(IDS_PHASE_L1_SELECTED);
    case 2: return Text(IDS_PHASE_L2_SELECTED);
    case 3: return Text(IDS_PHASE_L3_SELECTED);
    // A value outside 1 to 3, 0 included, reads as no phase selected.
    default: return Text(IDS_PHASE_NONE_SELECTED);
  }
}

RowCells ThreePhaseRowCells(const ThreePhaseStatus& s, uint8_t selectedPhase) {
  return {
      {1, SelectedPhaseText(selectedPhase)},
      {2, EventCodeText(s.lastEvent)},
      {3, FaultListText(s.faults.data())},
  };
}

std::string IdentificationBytes(const uint8_t* frame) {
  const size_t length = LengthOf(frame);
  if (length < kIdentificationMinLength) return std::string();
  // The text ends at its zero byte, and before the CRC at the latest.
  const uint8_t* begin = frame + 6;
  const uint8_t* limit = frame + length - 2;
  // For length 20 the search covers bytes 6 to 17; without a zero byte all 12 are returned.
  const uint8_t* end = std::find(begin, limit, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

// Covers exactly the codes for which LoaderStateText has a text of its own; a new code there must
// widen this range too.
bool LoaderStateKnown(uint8_t code) { return code >= 14 && code <= 24; }

std::string LoaderStateText(uint8_t code) {
  if (code >= 14 && code <= 16) return Text(IDS_LOADER_UPDATING);
  if (code >= 17 && code <= 22) return Text(IDS_LOADER_FAILED);
  if (code == 23) return Text(IDS_LOADER_FIRMWARE_READY);
  if (code == 24) return Text(IDS_LOADER_NO_FIRMWARE);
  return Text(IDS_ROW_WRONG_REPLY);
}

std::string IndicatorText(uint8_t lit, uint8_t flashing, int bit) {
  // Flashing is tested first, so a bit set in both bytes reads as flashing.
  if ((flashing >> bit & 1) != 0) return Text(IDS_INDICATOR_FLASHING);
  if ((lit >> bit & 1) != 0) return Text(IDS_INDICATOR_LIT);
  return Text(IDS_INDICATOR_DARK);
}

bool HasParameterMemoryFault(const uint8_t* faults) { return TestBit(faults, 8) != 0 || TestBit(faults, 9) != 0; }

}  // namespace kestrava
