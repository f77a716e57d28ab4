#pragma once
// Answers the status polls of one unit: the system summary (0x61 -> 0x62) at the system,
// the identification (0x01 -> 0x02) at every unit, and the unit status (0x63) of an
// inverter module (0x64), the bypass (0x65) and the three-phase controller (0x77).
// Layouts are drawn in the .cpp above the code that builds them.
//
// Not thread-safe: called under SimSystem's lock. The unit and the power system must
// outlive the handler; `power` is null for the three-phase controller.

#include "sim/SimHandler.h"

namespace kestrava::sim {

class SimClock;
class SimPhaseSystem;
class SimUnit;

class SimStatusHandler final : public SimHandler {
 public:
  SimStatusHandler(SimUnit& unit, SimPhaseSystem* power, const SimClock& clock);

  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

 private:
  void InverterIndicators(uint8_t& lit, uint8_t& flashing) const;
  void BypassIndicators(uint8_t& lit, uint8_t& flashing) const;
  SimFrame SystemSummary() const;
  SimFrame Identification() const;
  SimFrame InverterStatus() const;
  SimFrame BypassStatus() const;
  SimFrame ThreePhaseStatus() const;
  uint64_t ReportedFaults() const;

  SimUnit& unit_;
  SimPhaseSystem* power_;
  const SimClock& clock_;
};

}  // namespace kestrava::sim
