#pragma once
// The whole simulated installation: one power system at phase 0, or a three-phase
// controller (0xF9) in front of three power systems, one per phase, reached through the
// address shift of 48 per phase. It answers request frames (for SimServer) and offers
// the in-process control used by tests, scripts and the control lines of kestrava-sim.
//
// Thread-safe: one lock guards the whole model; the server thread calls Handle and
// Advance, any other thread the control operations. Failures of the control operations
// come back as an error text, empty on success.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimHandler.h"
#include "sim/SimLoader.h"
#include "sim/SimOptions.h"
#include "sim/SimRandom.h"
#include "sim/SimUnit.h"

namespace kestrava::sim {

class SimClock;
class SimPhaseSystem;

// Names a unit for the control operations: its phase (0 .. 3) and unshifted address.
struct SimUnitRef {
  uint8_t phase = 0;
  uint8_t address = 0;
};

class SimSystem {
 public:
  // Builds the installation from `options`; `clock` must outlive the object.
  SimSystem(const SimOptions& options, const SimClock& clock);
  ~SimSystem();
  SimSystem(const SimSystem&) = delete;
  SimSystem& operator=(const SimSystem&) = delete;

  // Answers one intact request frame (CRC checked by the caller): undoes the phase shift
  // of its destination, lets the unit's handlers answer and shifts the replies' source
  // back. False when no unit of the installation is addressed (the frame is not ours);
  // true with no replies when the addressed unit is silent or absent. Server thread.
  bool Handle(const uint8_t* frame, size_t length, std::vector<SimFrame>& replies);

  // Moves readings and grows logs up to the clock's present. Server thread.
  void Advance();

  bool threePhase() const { return threePhase_; }
  // The phase the control operations use when none is named: 0, or 1 with a controller.
  uint8_t defaultPhase() const { return threePhase_ ? 1 : 0; }

  // Control operations, any thread.
  std::string SetPresence(SimUnitRef unit, SimPresence presence);
  std::string PutInLoader(SimUnitRef module);     // module 1 .. 20 goes into its loader
  std::string ReturnFromLoader(uint8_t phase);    // the module in the loader restarts
  std::string AddEvent(SimUnitRef unit, uint8_t code);
  std::string SetFault(SimUnitRef unit, int number, bool on);
  std::string SetPassword(const std::string& text);  // every phase; empty text: no protection
  std::string SetOutput(SimUnitRef module, bool connected);
  // The module's on or off button is pressed (held for a few seconds).
  std::string PressButton(SimUnitRef module, bool on);
  std::string SetMains(uint8_t phase, bool present);
  // The load's demand in percent of the rating of all modules of the phase (0 .. 200), or
  // back to wandering with percent -1.
  std::string SetDemand(uint8_t phase, int percent);
  // Sets a reading by name (SimUnit::ReadingNames); drift then leaves it alone until
  // ReleaseReading lets it move again.
  std::string SetReading(SimUnitRef unit, const std::string& name, int value);
  std::string ReleaseReading(SimUnitRef unit, const std::string& name);
  // Faults of the unit's memories: the event log is cleared (its log-cleared marker
  // written) or reports read errors, the parameter memory fails to store; the loader's
  // next erase or programmed record fails.
  std::string ClearLog(SimUnitRef unit);
  std::string SetLogMemoryError(SimUnitRef unit, bool failing);
  std::string SetStoreFault(SimUnitRef unit, bool failing);
  // The unit refuses every parameter value it is sent (sets answered 0x44).
  std::string SetParameterRefusal(SimUnitRef unit, bool refusing);
  std::string InjectLoaderFault(uint8_t phase, SimLoaderFault fault);
  // A one-line description of the unit's state into `text`, for the control's "show".
  std::string Describe(SimUnitRef unit, std::string& text);

  // Runs `inspect` under the lock with the unit (null when there is none), for tests.
  void Inspect(SimUnitRef unit, const std::function<void(const SimUnit*)>& inspect);
  // Runs `change` under the lock with the power system of `phase` (null when none):
  // the hook for what the operations above do not cover.
  void Modify(uint8_t phase, const std::function<void(SimPhaseSystem*)>& change);

 private:
  SimPhaseSystem* PhaseLocked(uint8_t phase);
  SimUnit* UnitLocked(SimUnitRef unit);

  const SimClock& clock_;
  bool threePhase_;
  mutable std::mutex mutex_;
  SimRandom random_;                                      // guarded by mutex_
  std::unique_ptr<SimUnit> controller_;                   // guarded by mutex_; null without
  std::vector<std::unique_ptr<SimPhaseSystem>> phases_;   // guarded by mutex_; index = phase
};

}  // namespace kestrava::sim
