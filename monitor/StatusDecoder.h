#pragma once
// Decoding of the poll replies: the byte layouts of the system, inverter, bypass,
// three-phase and identification replies, and the list texts each field becomes.
// Frame offsets count from the sync byte 0xEF; the payload starts at byte 5; 16-bit
// numbers are big-endian. Pure functions, thread-safe.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrava {

// (column, text) pairs for one row of a status list.
using RowCells = std::vector<std::pair<int, std::string>>;

// Reply codes of the poll commands.
constexpr uint8_t kIdentificationReply = 0x02;
constexpr uint8_t kSystemStatusReply = 0x62;
constexpr uint8_t kInverterStatusReply = 0x64;
constexpr uint8_t kBypassStatusReply = 0x65;
constexpr uint8_t kThreePhaseStatusReply = 0x77;

// System status, reply code 0x62 from 0xFF, at least 50 bytes:
//   5      system flags
//   6..26  link byte of units 1 .. 21 (0 answering, 1 not answering, 2 absent)
//   27..47 last event code of units 1 .. 21
//   48..49 system number (only in replies of 52 bytes or more)
struct SystemStatus {
  uint8_t flags = 0;
  std::array<uint8_t, 21> link{};   // index unit - 1
  std::array<uint8_t, 21> event{};  // index unit - 1
  bool hasSystemNumber = false;
  uint16_t systemNumber = 0;
};
constexpr size_t kSystemStatusMinLength = 50;
constexpr size_t kSystemNumberMinLength = 52;
bool ParseSystemStatus(const uint8_t* frame, SystemStatus& status);
// Columns 1, 3 and 22 of the system row.
RowCells SystemRowCells(const SystemStatus& status);
std::string SystemStateText(uint8_t flags);

// Inverter status, reply code 0x64, at least 40 bytes:
//   5 flags (bit 0 output connected, 1 on-button, 2 off-button, 4 synchronised)
//   6 last event   7..14 fault set   15..16 log head   17..18 active power W
//   19..20 apparent power VA   21..22 output current 0.1 A   23 load %
//   24..25 output voltage V   26..27 output frequency 0.1 Hz   28..29 input voltage 0.1 V
//   30..31 input current A   32..33, 34..35 semiconductor temperatures K
//   36 indicators lit   37 indicators flashing
struct InverterStatus {
  uint8_t flags = 0;
  uint8_t lastEvent = 0;
  std::array<uint8_t, 8> faults{};
  uint16_t logHead = 0;
  uint16_t activePower = 0;
  uint16_t apparentPower = 0;
  uint16_t outputCurrent = 0;
  uint8_t load = 0;
  uint16_t outputVoltage = 0;
  uint16_t outputFrequency = 0;
  uint16_t inputVoltage = 0;
  uint16_t inputCurrent = 0;
  uint16_t temperature1 = 0;
  uint16_t temperature2 = 0;
  uint8_t lit = 0;
  uint8_t flashing = 0;

  bool OutputConnected() const { return (flags & 0x01) != 0; }
  bool OnButton() const { return (flags & 0x02) != 0; }
  bool OffButton() const { return (flags & 0x04) != 0; }
  bool Synchronised() const { return (flags & 0x10) != 0; }
};
constexpr size_t kInverterStatusMinLength = 40;
bool ParseInverterStatus(const uint8_t* frame, InverterStatus& status);
// Columns 1 .. 21 of the unit's module list row.
RowCells InverterRowCells(const InverterStatus& status);

// Bypass status, reply code 0x65, at least 41 bytes:
//   5 flags (bit 4 synchronised)   6 last event   7..14 fault set   15..16 log head
//   17 switch state   18..19 inverter voltage V   20..21 inverter frequency 0.1 Hz
//   22..23 mains voltage V   24..25 mains frequency 0.1 Hz   26..27 output voltage V
//   28..29 output current A   30..31 output power 0.1 kW   32..33 apparent power 0.1 kVA
//   34..35 semiconductor temperature K   36 indicators lit   37 indicators flashing
//   38 alarm causes
struct BypassStatus {
  uint8_t flags = 0;
  uint8_t lastEvent = 0;
  std::array<uint8_t, 8> faults{};
  uint16_t logHead = 0;
  uint8_t switchState = 0;
  uint16_t inverterVoltage = 0;
  uint16_t inverterFrequency = 0;
  uint16_t mainsVoltage = 0;
  uint16_t mainsFrequency = 0;
  uint16_t outputVoltage = 0;
  uint16_t outputCurrent = 0;
  uint16_t outputPower = 0;
  uint16_t apparentPower = 0;
  uint16_t temperature = 0;
  uint8_t lit = 0;
  uint8_t flashing = 0;
  uint8_t alarmCauses = 0;
};
constexpr size_t kBypassStatusMinLength = 41;
bool ParseBypassStatus(const uint8_t* frame, BypassStatus& status);
// Columns 1 .. 22 of the bypass row.
RowCells BypassRowCells(const BypassStatus& status);
std::string BypassSwitchText(uint8_t state);
std::string AlarmCausesText(uint8_t causes);

// Three-phase controller status, reply code 0x77, at least 19 bytes:
//   5 not used   6 last event   7..14 fault set   15..16 log head
struct ThreePhaseStatus {
  uint8_t lastEvent = 0;
  std::array<uint8_t, 8> faults{};
  uint16_t logHead = 0;
};
constexpr size_t kThreePhaseStatusMinLength = 19;
bool ParseThreePhaseStatus(const uint8_t* frame, ThreePhaseStatus& status);
// Columns 1 .. 3 of the controller's row; column 1 names the phase in force.
RowCells ThreePhaseRowCells(const ThreePhaseStatus& status, uint8_t selectedPhase);
std::string SelectedPhaseText(uint8_t phase);

// Identification reply, reply code 0x02, at least 9 bytes: the zero-terminated text
// from byte 6, ending before the CRC at the latest. Returns the raw code page 1251 bytes.
constexpr size_t kIdentificationMinLength = 9;
std::string IdentificationBytes(const uint8_t* frame);

// Loader state (reply code of the 0x0B poll): true for 14 .. 24, with its text.
bool LoaderStateKnown(uint8_t code);
std::string LoaderStateText(uint8_t code);

// "F" when bit `bit` of `flashing` is set, else "X" when it is set in `lit`, else "_".
std::string IndicatorText(uint8_t lit, uint8_t flashing, int bit);
// Fault 8 or 9 (the parameter memory faults) in an 8-byte fault set.
bool HasParameterMemoryFault(const uint8_t* faults);

}  // namespace kestrava
