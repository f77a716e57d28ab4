#include "sim/SimStatusHandler.h"

#include "link/Frame.h"
#include "sim/SimBytes.h"
#include "sim/SimClock.h"
#include "sim/SimParameterSet.h"
#include "sim/SimPhaseSystem.h"
#include "sim/SimUnit.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kSystemSummaryRequest = 0x61;
constexpr uint8_t kSystemSummaryReply = 0x62;
constexpr uint8_t kIdentifyRequest = 0x01;
constexpr uint8_t kIdentifyReply = 0x02;
constexpr uint8_t kStatusRequest = 0x63;
constexpr uint8_t kInverterStatusReply = 0x64;
constexpr uint8_t kBypassStatusReply = 0x65;
constexpr uint8_t kThreePhaseStatusReply = 0x77;

constexpr uint8_t kEventOutOfSystem = 0x80;
constexpr uint8_t kEventEnteredLoader = 0x89;
constexpr int kReportedUnits = 21;  // link and event bytes of units 1 .. 20 and the bypass (21)
constexpr uint8_t kBypassAddress = 0xFA;
constexpr int kParameterWriteFault = 9;

// Faults that light the overload / failure indicator and make it flash.
constexpr uint64_t kAlarmFaults = (uint64_t{1} << 1) | (uint64_t{1} << 2) | (uint64_t{1} << 7) |
                                  (uint64_t{1} << 15) | (uint64_t{1} << 21) | (uint64_t{1} << 25) |
                                  (uint64_t{1} << 30) | (uint64_t{1} << 37);

}  // namespace

SimStatusHandler::SimStatusHandler(SimUnit& unit, SimPhaseSystem* power, const SimClock& clock)
    : unit_(unit), power_(power), clock_(clock) {}

bool SimStatusHandler::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  switch (request.command) {
    case kSystemSummaryRequest:
      if (unit_.kind() != SimUnitKind::System || power_ == nullptr) return false;
      replies.push_back(SystemSummary());
      return true;
    case kIdentifyRequest:
      if (unit_.kind() == SimUnitKind::System) return false;
      replies.push_back(Identification());
      return true;
    case kStatusRequest:
      switch (unit_.kind()) {
        case SimUnitKind::Inverter:
          replies.push_back(InverterStatus());
          return true;
        case SimUnitKind::Bypass:
          replies.push_back(BypassStatus());
          return true;
        case SimUnitKind::ThreePhase:
          replies.push_back(ThreePhaseStatus());
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

uint64_t SimStatusHandler::ReportedFaults() const {
  uint64_t faults = unit_.faults;
  // A parameter memory that fails to store shows as the write fault.
  if (unit_.parameters != nullptr && unit_.parameters->StoreFault()) faults |= uint64_t{1} << kParameterWriteFault;
  return faults;
}

// System summary, reply 0x62, 52 bytes:
//   5      system flags (SimPhaseSystem::SystemFlags)
//   6..26  link byte of units 1 .. 21: 0 answering, 1 not answering, 2 absent
//   27..47 last event of units 1 .. 21 (0x80 "out of the system" for absent units)
//   48..49 system number, big-endian
SimFrame SimStatusHandler::SystemSummary() const {
  std::vector<uint8_t> payload(1 + 2 * kReportedUnits, 0);
  payload[0] = power_->SystemFlags();
  for (int i = 1; i <= kReportedUnits; ++i) {
    uint8_t& link = payload[static_cast<size_t>(i)];
    uint8_t& event = payload[static_cast<size_t>(kReportedUnits + i)];
    const uint8_t address = i == kReportedUnits ? kBypassAddress : static_cast<uint8_t>(i);
    const SimUnit* unit = power_->Find(address);
    if (unit == nullptr || unit->presence == SimPresence::Absent) {
      link = 2;
      event = kEventOutOfSystem;
    } else if (power_->loaderModule() == i) {
      link = 1;
      event = kEventEnteredLoader;
    } else {
      link = unit->presence == SimPresence::Silent ? 1 : 0;
      event = unit->lastEvent;
    }
  }
  AppendU16(payload, unit_.parameters != nullptr ? unit_.parameters->Value(SimParamNumbering::Inverter, 23) : 0);
  return MakeFrame(kPcAddress, unit_.address(), kSystemSummaryReply, payload);
}

// Identification, reply 0x02: 5 firmware revision, 6.. identification text ending in 0.
SimFrame SimStatusHandler::Identification() const {
  std::vector<uint8_t> payload;
  payload.push_back(unit_.firmwareRevision);
  AppendText(payload, unit_.identification);
  payload.push_back(0);
  return MakeFrame(kPcAddress, unit_.address(), kIdentifyReply, payload);
}

// Inverter indicators, bit by bit: 0 parallel operation (output connected with other
// modules), 1 input on, 2 output off, 3..6 output power in quarters of the rating,
// 7 overload or failure. Identify makes all of them flash; an alarm fault flashes bit 7.
void SimStatusHandler::InverterIndicators(uint8_t& lit, uint8_t& flashing) const {
  const SimInverterReadings& r = unit_.inverter;
  int connected = 0;
  if (power_ != nullptr) {
    for (const auto& other : power_->units()) {
      if (other->kind() == SimUnitKind::Inverter && other->address() != 0 && other->inverter.outputConnected &&
          other->presence != SimPresence::Absent)
        ++connected;
    }
  }
  lit = 0;
  if (r.outputConnected && connected > 1) lit |= 0x01;
  if (r.inputVoltageTenthsV > 0) lit |= 0x02;
  if (!r.outputConnected) lit |= 0x04;
  if (r.outputConnected && r.loadPercent > 0) lit |= 0x08;
  if (r.loadPercent >= 25) lit |= 0x10;
  if (r.loadPercent >= 50) lit |= 0x20;
  if (r.loadPercent >= 75) lit |= 0x40;
  const bool alarm = (unit_.faults & kAlarmFaults) != 0;
  if (r.loadPercent > 100 || unit_.faults != 0) lit |= 0x80;
  flashing = alarm ? 0x80 : 0x00;
  if (clock_.NowMs() < unit_.identifyUntilMs) flashing = 0xFF;
}

// Inverter status, reply 0x64, 40 bytes:
//   5      flags: 0 output connected, 1 on button, 2 off button, 4 synchronised
//   6      last event           7..14  fault set          15..16 event log head
//   17..18 active power W       19..20 apparent power VA  21..22 output current 0.1 A
//   23     load %               24..25 output voltage V   26..27 output frequency 0.1 Hz
//   28..29 input voltage 0.1 V  30..31 input current A    32..33 temperature 1 K
//   34..35 temperature 2 K      36     indicators lit     37     indicators flashing
SimFrame SimStatusHandler::InverterStatus() const {
  const SimInverterReadings& r = unit_.inverter;
  std::vector<uint8_t> payload;
  uint8_t flags = 0;
  if (r.outputConnected) flags |= 0x01;
  if (r.onButton) flags |= 0x02;
  if (r.offButton) flags |= 0x04;
  if (r.synchronised) flags |= 0x10;
  payload.push_back(flags);
  payload.push_back(unit_.lastEvent);
  AppendFaultSet(payload, ReportedFaults());
  AppendU16(payload, unit_.LogHead());
  AppendU16(payload, r.activePowerW);
  AppendU16(payload, r.apparentPowerVA);
  AppendU16(payload, r.outputCurrentTenthsA);
  payload.push_back(ClampByte(r.loadPercent));
  AppendU16(payload, r.outputVoltageV);
  AppendU16(payload, r.outputFrequencyTenthsHz);
  AppendU16(payload, r.inputVoltageTenthsV);
  AppendU16(payload, r.inputCurrentA);
  AppendU16(payload, r.temperature1K);
  AppendU16(payload, r.temperature2K);
  uint8_t lit = 0;
  uint8_t flashing = 0;
  InverterIndicators(lit, flashing);
  payload.push_back(lit);
  payload.push_back(flashing);
  return MakeFrame(kPcAddress, unit_.address(), kInverterStatusReply, payload);
}

// Bypass indicators, bit by bit: 0 inverters found, 1 synchronised, 2 inverter failure,
// 3 load on the inverters, 4 load on the mains, 5 mains failure, 6 overload, 7 failure.
void SimStatusHandler::BypassIndicators(uint8_t& lit, uint8_t& flashing) const {
  const SimBypassReadings& r = unit_.bypass;
  lit = 0;
  if (r.inverterVoltageV > 0) lit |= 0x01;
  if (r.synchronised) lit |= 0x02;
  if (r.inverterVoltageV == 0) lit |= 0x04;
  if (r.switchState == 2) lit |= 0x08;
  if (r.switchState == 1) lit |= 0x10;
  if ((r.alarmCauses & 0x0F) != 0) lit |= 0x20;
  if (r.apparentPowerTenthsKVA > 0 && unit_.HasFault(41)) lit |= 0x40;
  if (unit_.faults != 0) lit |= 0x80;
  flashing = (r.alarmCauses & 0x0F) != 0 ? 0x20 : 0x00;
  if (unit_.faults != 0) flashing |= 0x80;
  if (clock_.NowMs() < unit_.identifyUntilMs) flashing = 0xFF;
}

// Bypass status, reply 0x65, 41 bytes:
//   5      flags: 0 mains present, 1 inverters present, 4 synchronised
//   6      last event           7..14  fault set          15..16 event log head
//   17     switch: 0 off, 1 load on the mains, 2 load on the inverters
//   18..19 inverter voltage V   20..21 inverter frequency 0.1 Hz
//   22..23 mains voltage V      24..25 mains frequency 0.1 Hz
//   26..27 output voltage V     28..29 output current A
//   30..31 output power 0.1 kW  32..33 apparent power 0.1 kVA  34..35 temperature K
//   36     indicators lit       37     indicators flashing     38     alarm causes
SimFrame SimStatusHandler::BypassStatus() const {
  const SimBypassReadings& r = unit_.bypass;
  std::vector<uint8_t> payload;
  uint8_t flags = 0;
  if (r.mainsVoltageV > 0) flags |= 0x01;
  if (r.inverterVoltageV > 0) flags |= 0x02;
  if (r.synchronised) flags |= 0x10;
  payload.push_back(flags);
  payload.push_back(unit_.lastEvent);
  AppendFaultSet(payload, ReportedFaults());
  AppendU16(payload, unit_.LogHead());
  payload.push_back(ClampByte(r.switchState));
  AppendU16(payload, r.inverterVoltageV);
  AppendU16(payload, r.inverterFrequencyTenthsHz);
  AppendU16(payload, r.mainsVoltageV);
  AppendU16(payload, r.mainsFrequencyTenthsHz);
  AppendU16(payload, r.outputVoltageV);
  AppendU16(payload, r.outputCurrentA);
  AppendU16(payload, r.outputPowerTenthsKW);
  AppendU16(payload, r.apparentPowerTenthsKVA);
  AppendU16(payload, r.temperatureK);
  uint8_t lit = 0;
  uint8_t flashing = 0;
  BypassIndicators(lit, flashing);
  payload.push_back(lit);
  payload.push_back(flashing);
  payload.push_back(r.alarmCauses);
  return MakeFrame(kPcAddress, unit_.address(), kBypassStatusReply, payload);
}

// Three-phase controller status, reply 0x77, 19 bytes:
//   5 phases in order (bits 0 .. 2 for L1 .. L3)   6 last event
//   7..14 fault set                                 15..16 event log head
SimFrame SimStatusHandler::ThreePhaseStatus() const {
  std::vector<uint8_t> payload;
  payload.push_back(0x07);
  payload.push_back(unit_.lastEvent);
  AppendFaultSet(payload, ReportedFaults());
  AppendU16(payload, unit_.LogHead());
  return MakeFrame(kPcAddress, unit_.address(), kThreePhaseStatusReply, payload);
}

}  // namespace kestrava::sim
