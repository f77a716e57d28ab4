/*
 * Turns a unit's service requests into reply frames. Handle offers each request first to the
 * output commands, then to identify, then to the information reads, and returns false when none of
 * them fits the command and the kind of unit. Output switching is left to the power system, whose
 * result picks the reply code; the information replies are read from the unit and the clock. A
 * true return means that exactly one reply was added.
 */
#include "sim/SimModuleCommands.h"

#include <array>

#include "link/Frame.h"
#include "sim/SimBytes.h"
#include "sim/SimClock.h"
#include "sim/SimPhaseSystem.h"
#include "sim/SimUnit.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kConnectOutput = 0x53;
constexpr uint8_t kDisconnectOutput = 0x54;
constexpr uint8_t kOutputIsConnected = 0x55;
constexpr uint8_t kOutputIsDisconnected = 0x56;
constexpr uint8_t kIdentify = 0x57;
constexpr uint8_t kIdentified = 0x58;
constexpr uint8_t kConnectAll = 0x70;
constexpr uint8_t kDisconnectAll = 0x71;
constexpr uint8_t kAllRefused = 0x72;
constexpr uint8_t kAllInternalError = 0x73;
constexpr uint8_t kAllDone = 0x74;
constexpr uint8_t kPasswordRefused = 0x45;
constexpr uint8_t kNotSupported = 0x00;

constexpr uint8_t kReadFirmware = 0x46;
constexpr uint8_t kReadMaker = 0x48;
constexpr uint8_t kReadSetting = 0x4A;
constexpr uint8_t kReadElectrical = 0x4C;
constexpr uint8_t kReadExtensions = 0x4E;
constexpr uint8_t kReadUptime = 0x50;
constexpr uint8_t kReadRunningTime = 0x75;
constexpr uint8_t kUptimeReplyModule = 0x51;
constexpr uint8_t kUptimeReplyBypass = 0x52;
constexpr uint8_t kUptimeReplyThreePhase = 0x78;
constexpr uint8_t kRunningTimeReply = 0x76;

constexpr size_t kPasswordBlockLength = 8;

// Microseconds per unit of the running-time and uptime counters (2^17).
constexpr uint64_t kCounterUnitUs = 131072;

// The password block of a request, zero where the request is too short to carry one.
std::array<uint8_t, kPasswordBlockLength> PasswordBlockOf(const SimRequest& request) {
  std::array<uint8_t, kPasswordBlockLength> block{};
  // Bytes beyond the eighth are ignored. A payload of 3 bytes gives those 3 and five zeros, so the
  // power system is handed a full block in any case and decides itself whether to accept it.
  const size_t n = request.payloadLength() < block.size() ? request.payloadLength() : block.size();
  for (size_t i = 0; i < n; ++i) block[i] = request.payload()[i];
  return block;
}

}  // namespace

SimModuleCommands::SimModuleCommands(SimUnit& unit, SimPhaseSystem* power, const SimClock& clock)
    : unit_(unit), power_(power), clock_(clock) {}

SimFrame SimModuleCommands::Reply(uint8_t code, const std::vector<uint8_t>& payload) const {
  return MakeFrame(kPcAddress, unit_.address(), code, payload);
}

bool SimModuleCommands::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  if (HandleOutputCommand(request, replies)) return true;
  if (request.command == kIdentify && unit_.kind() == SimUnitKind::Inverter) {
    // A deadline, not a switch: at 5000 ms it becomes 15000, and a repeated command moves it
    // further instead of ending the flashing.
    unit_.identifyUntilMs = clock_.NowMs() + kIdentifyFlashMs;
    replies.push_back(Reply(kIdentified, {}));
    return true;
  }
  return HandleInformation(request, replies);
}

bool SimModuleCommands::HandleOutputCommand(const SimRequest& request, std::vector<SimFrame>& replies) {
  // Without a power system the output commands stay unclaimed; HandleInformation does not know
  // them either, so Handle returns false.
  if (power_ == nullptr) return false;
  const auto block = PasswordBlockOf(request);
  const bool connect = request.command == kConnectOutput || request.command == kConnectAll;
  if ((request.command == kConnectOutput || request.command == kDisconnectOutput) &&
      unit_.kind() == SimUnitKind::Inverter) {
    const SimOutputResult result =
        connect ? power_->ConnectOutput(unit_, block.data()) : power_->DisconnectOutput(unit_, block.data());
    // The code follows the result and not the request, so a connect that leaves the output off is
    // answered 0x56. Any result other than a refused password or Connected ends up there.
    const uint8_t code = result == SimOutputResult::PasswordRefused ? kPasswordRefused
                         : result == SimOutputResult::Connected     ? kOutputIsConnected
                                                                    : kOutputIsDisconnected;
    replies.push_back(Reply(code, {}));
    return true;
  }
  if ((request.command == kConnectAll || request.command == kDisconnectAll) && unit_.kind() == SimUnitKind::System) {
    const SimAllOutputsResult result = connect ? power_->ConnectAll(block.data()) : power_->DisconnectAll(block.data());
    uint8_t code = kAllDone;
    switch (result) {
      case SimAllOutputsResult::Done: code = kAllDone; break;
      case SimAllOutputsResult::Refused: code = kAllRefused; break;
      case SimAllOutputsResult::InternalError: code = kAllInternalError; break;
      case SimAllOutputsResult::PasswordRefused: code = kPasswordRefused; break;
    }
    replies.push_back(Reply(code, {}));
    return true;
  }
  return false;
}

uint64_t SimModuleCommands::UptimeUnits() const {
  // The clock may stand at or before the start time; a negative difference cast to unsigned would
  // become a huge count, hence the cut to 0. Multiplying before dividing keeps the precision:
  // 10000 ms is 10000000 us, and divided by 131072 that gives 76 whole units.
  const int64_t ms = clock_.NowMs() - unit_.startedAtMs;
  return ms <= 0 ? 0 : static_cast<uint64_t>(ms) * 1000 / kCounterUnitUs;
}

// Information replies (texts run up to the CRC):
//   0x47 firmware text   0x49 maker's text   0x4B current setting   0x4D electrical data
//   0x4F one status byte per extension (0: fitted)
//   0x76 17 bytes: 5..9 zero, 10..14 running-time counter (40-bit, 2^17 us units)
//   0x51 / 0x52 bypass / 0x78 three-phase controller: 5..9 time since start (40-bit,
//        2^17 us units), then the diagnostic words (16-bit each)
bool SimModuleCommands::HandleInformation(const SimRequest& request, std::vector<SimFrame>& replies) {
  const SimUnitKind kind = unit_.kind();
  // Past this line the kind is one of three, which the choice of the uptime code below depends on.
  if (kind != SimUnitKind::Inverter && kind != SimUnitKind::Bypass && kind != SimUnitKind::ThreePhase) return false;
  std::vector<uint8_t> payload;
  switch (request.command) {
    case kReadFirmware:
      AppendText(payload, unit_.firmwareText);
      // The three text reads, the maker's text and the extensions are answered with the request
      // code plus one; only the two time counters have codes of their own.
      replies.push_back(Reply(kReadFirmware + 1, payload));
      return true;
    case kReadMaker:
      AppendText(payload, unit_.makerText);
      replies.push_back(Reply(kReadMaker + 1, payload));
      return true;
    case kReadSetting:
      if (kind == SimUnitKind::Bypass) {
        // The request is claimed and answered 0x00, unlike an unknown command, which returns false
        // without a reply.
        replies.push_back(Reply(kNotSupported, {}));
        return true;
      }
      AppendText(payload, unit_.settingText);
      replies.push_back(Reply(kReadSetting + 1, payload));
      return true;
    case kReadElectrical:
      AppendText(payload, unit_.electricalText);
      replies.push_back(Reply(kReadElectrical + 1, payload));
      return true;
    case kReadExtensions:
      payload = unit_.extensions;
      replies.push_back(Reply(kReadExtensions + 1, payload));
      return true;
    case kReadRunningTime:
      if (!unit_.supportsRunningTime) {
        replies.push_back(Reply(kNotSupported, {}));
        return true;
      }
      // Five zero bytes fill 5..9 and so put the counter at 10..14.
      AppendU40(payload, 0);
      // The count goes on from the value the unit started with: 1000 units at the start read 1076
      // after 10 s.
      AppendU40(payload, unit_.runningUnitsAtStart + UptimeUnits());
      replies.push_back(Reply(kRunningTimeReply, payload));
      return true;
    // The braces give `code` its own scope; without them the jump to `default` would cross its
    // initialization, which C++ does not allow.
    case kReadUptime: {
      AppendU40(payload, UptimeUnits());
      for (uint16_t word : unit_.diagnostics) AppendU16(payload, word);
      const uint8_t code = kind == SimUnitKind::Bypass       ? kUptimeReplyBypass
                           : kind == SimUnitKind::ThreePhase ? kUptimeReplyThreePhase
                                                             : kUptimeReplyModule;
      replies.push_back(Reply(code, payload));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kestrava::sim
