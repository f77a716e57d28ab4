#pragma once
// The units of one power system as they are reached at one phase: phase 0 when the
// installation has no three-phase controller, otherwise one of these per phase 1 .. 3.
// It builds the units from the options (with their handlers), holds the system's
// password and which module sits in its loader, and carries out what a unit's
// commands do to the others (outputs, the bypass switch, the loader).
//
// Not thread-safe: SimSystem's lock guards it. Handlers that are given a reference to
// it call it from within their Handle, under that lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/SimOptions.h"
#include "sim/SimUnit.h"

namespace kestrava::sim {

class SimClock;
class SimRandom;

// Answers of the output commands.
enum class SimOutputResult { Connected, Disconnected, PasswordRefused };
enum class SimAllOutputsResult { Done, Refused, InternalError, PasswordRefused };

class SimPhaseSystem {
 public:
  // Builds every unit the options name. `clock` and `random` must outlive the object.
  SimPhaseSystem(uint8_t phase, const SimOptions& options, const SimClock& clock, SimRandom& random);
  ~SimPhaseSystem();
  SimPhaseSystem(const SimPhaseSystem&) = delete;
  SimPhaseSystem& operator=(const SimPhaseSystem&) = delete;

  uint8_t phase() const { return phase_; }

  // The unit at unshifted bus `address` (0x00 .. 0x14, 0xFA, 0xFB, 0xFC, 0xFF), or null.
  SimUnit* Find(uint8_t address);
  SimUnit& system() { return *Find(0xFF); }
  // Every unit, the system first.
  const std::vector<std::unique_ptr<SimUnit>>& units() const { return units_; }

  SimPassword& password() { return *password_; }
  // True when `block` (8 bytes) opens the system for changes.
  bool PasswordAccepts(const uint8_t* block) const;

  // The module (1 .. 20) now in its loader, 0 when none.
  int loaderModule() const { return loaderModule_; }
  // Moves `module` into its loader: it stops answering at its address and the loader
  // at 0xFB answers instead. False when another module is already there, or `module`
  // is not a module of this system.
  bool PutInLoader(int module);
  // The module in the loader starts again at its own address with its output disconnected.
  void ReturnFromLoader();

  // Output commands of one module (1 .. 20 or 0x00) and of all modules.
  SimOutputResult ConnectOutput(SimUnit& module, const uint8_t* passwordBlock);
  SimOutputResult DisconnectOutput(SimUnit& module, const uint8_t* passwordBlock);
  SimAllOutputsResult ConnectAll(const uint8_t* passwordBlock);
  SimAllOutputsResult DisconnectAll(const uint8_t* passwordBlock);
  // Fault `number` of `unit` begins or ends; a fault that trips a module takes its
  // output off the system (logged as "inverter output disconnected").
  void ApplyFault(SimUnit& unit, int number, bool on);
  // What the unit's own event `code` (added by its event log as time goes by) does: it
  // becomes the last event; a fault begins or ends in the fault set (a tripping fault
  // takes a module's output off until it ends); manual off and on switch the output;
  // the mains waveform is reported distorted until it is back in order.
  void ApplyOwnEvent(SimUnit& unit, uint8_t code);
  // Whether the unit can now take its own event `code` that begins a fault or state: not
  // a fault that already stands, no switching off of an output that is off, no mains
  // distortion without mains, and nothing that takes an output off unless the other
  // modules can carry the load within their rating.
  bool MayBeginOwnEvent(const SimUnit& unit, uint8_t code);
  // An output command or button from outside decides the module's output from now on: an
  // outage that the module's own event began no longer ends by itself.
  void TakeOverOutput(SimUnit& module);
  // Connects or disconnects an output without a password, as the module's own buttons would.
  void SetOutput(SimUnit& module, bool connected);
  // The same for several modules at once: the load is shared out again only after all of them.
  void SetOutputs(const std::vector<SimUnit*>& modules, bool connected);

  // The module's on (or off) button is pressed and held for kButtonHoldMs: its output is
  // connected (disconnected) and the manual switching logged.
  void PressButton(SimUnit& module, bool on);
  static constexpr int64_t kButtonHoldMs = 3000;

  // The power the load draws, as a percentage of the rating of all modules (0 .. 200);
  // it then stays there until ReleaseDemand lets it wander again.
  void SetDemandPercent(int percent);
  void ReleaseDemand() { demandPinned_ = false; }

  // Mains present at the bypass; without mains the system runs from its reserve, the
  // DC bus, which discharges while the modules carry the load.
  bool mainsPresent() const { return mainsPresent_; }
  void SetMains(bool present);
  // The DC bus that feeds the modules' inputs, tenths of a volt.
  int busTenthsV() const { return static_cast<int>(busTenthsV_ + 0.5); }
  static constexpr int kBusFloatTenthsV = 540;  // charged, on mains
  static constexpr int kBusEmptyTenthsV = 380;  // the lowest stop level the modules allow

  // The whole system (every unit of this phase) answers nothing while silent.
  bool silent() const { return silent_; }
  void SetSilent(bool silent) { silent_ = silent; }

  // The system summary flags (byte 5 of the system status).
  uint8_t SystemFlags() const;

  // Moves the readings and grows the logs up to `nowMs` (one drift step per second).
  void Advance(int64_t nowMs);
  // Brings the readings in line with the present state at once (after a change of
  // outputs, mains or presence). The load and the mains frequency do not move; with drift
  // the readings keep their small random spread, so that they do not all fall in line.
  void Settle();

  // Time of the drift steps.
  static constexpr int64_t kStepMs = 1000;

 private:
  SimUnit& AddUnit(SimUnitKind kind, uint8_t address);
  void BuildUnits(const SimOptions& options);
  void AttachServices(SimUnit& unit, const SimOptions& options);
  void DescribeUnit(SimUnit& unit, int modules);
  // The modules 1 .. 20 that take part in the system: not absent and not in the loader.
  std::vector<SimUnit*> Modules();
  bool Trips(const SimUnit& module) const;
  void UpdateBypassSwitch();
  // One step: `wanders` moves the load and the mains frequency, `randomly` spreads the
  // readings around their values.
  void Step(bool wanders, bool randomly);
  void StepModule(SimUnit& module, double shareW, bool randomly);
  void StepBypass(bool randomly);
  void CheckOverload(const std::vector<SimUnit*>& modules);
  // The bus over one step of `ms`: down under load without mains, up to its float charge
  // with mains.
  void StepBus(int64_t ms);
  // Fault 26 below a module's InputLowStartLevel; once a module's input is at its
  // InputLowStopLevel, it and every module below its start level stop their outputs
  // (event 0x82); they start again together once their inputs have stood at the start
  // level for their InputLowStartDelay (0: they stay off).
  void CheckInput(const std::vector<SimUnit*>& modules);
  int Jitter(int amplitude, bool randomly);

  uint8_t phase_;
  const SimClock& clock_;
  SimRandom& random_;
  bool drift_;
  std::unique_ptr<SimPassword> password_;
  std::vector<std::unique_ptr<SimUnit>> units_;
  SimLoader* loader_ = nullptr;  // handler of the unit at 0xFB
  int loaderModule_ = 0;
  bool mainsPresent_ = true;
  bool silent_ = false;
  double busTenthsV_ = kBusFloatTenthsV;
  double busRateTenthsPerMs_;  // how fast the bus falls (and charges)
  bool mainsDistorted_ = false;
  double demandW_ = 0;
  bool demandPinned_ = false;
  int mainsFrequencyTenthsHz_ = 500;
  int64_t lastStepMs_ = 0;
};

}  // namespace kestrava::sim
