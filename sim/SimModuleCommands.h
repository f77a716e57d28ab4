#pragma once
// Answers the service commands of one unit: output connect and disconnect of a module
// (0x53, 0x54 -> 0x55 connected / 0x56 disconnected / 0x45 password refused) and of all
// modules at the system (0x70, 0x71 -> 0x74 done / 0x72 refused / 0x73 internal error /
// 0x45), identify (0x57 -> 0x58: the indicators flash for a while), and the information
// replies of modules, the bypass and the three-phase controller (0x46 firmware, 0x48
// maker, 0x4A setting, 0x4C electrical data, 0x4E extensions, 0x75 running time,
// 0x50 time since start and diagnostics). Layouts are drawn in the .cpp.
//
// Not thread-safe: called under SimSystem's lock. The unit and the power system must
// outlive the handler; `power` is null for the three-phase controller.

#include "sim/SimHandler.h"

namespace kestrava::sim {

class SimClock;
class SimPhaseSystem;
class SimUnit;

class SimModuleCommands final : public SimHandler {
 public:
  // How long the indicators flash after an identify command.
  static constexpr int kIdentifyFlashMs = 10000;

  SimModuleCommands(SimUnit& unit, SimPhaseSystem* power, const SimClock& clock);

  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

 private:
  bool HandleOutputCommand(const SimRequest& request, std::vector<SimFrame>& replies);
  bool HandleInformation(const SimRequest& request, std::vector<SimFrame>& replies);
  SimFrame Reply(uint8_t code, const std::vector<uint8_t>& payload) const;
  uint64_t UptimeUnits() const;

  SimUnit& unit_;
  SimPhaseSystem* power_;
  const SimClock& clock_;
};

}  // namespace kestrava::sim
