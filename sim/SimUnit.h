#pragma once
// One unit of a simulated power system: an inverter module (also the one off the bus,
// address 0x00), the static bypass switch (0xFA), the three-phase controller (0xF9),
// the test unit (0xFC), the loader at the update address (0xFB) or the system as a
// whole (0xFF). It holds what the unit reports (presence, last event, faults, live
// readings, identification texts) and the handlers that answer its commands.
//
// Ownership: the unit owns its handlers; `eventLog`, `parameters` and `loader` point
// at handlers it owns (or are null when the unit has none). `password` points at the
// password of the power system the unit belongs to (owned by SimPhaseSystem).
// Not thread-safe: SimSystem's lock guards every unit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimHandler.h"

namespace kestrava::sim {

class SimEventLog;
class SimParameterSet;
class SimPassword;
class SimLoader;

enum class SimUnitKind { Inverter, Bypass, ThreePhase, Test, Loader, System };

// Present: answers. Silent: on the bus (the system reports it "not answering") but does
// not answer. Absent: out of the system; does not answer, the system reports it absent.
enum class SimPresence { Present, Silent, Absent };

// Live readings of an inverter module, in the units of its status reply.
struct SimInverterReadings {
  bool outputConnected = true;
  bool onButton = false;
  bool offButton = false;
  bool synchronised = true;
  int activePowerW = 0;
  int apparentPowerVA = 0;
  int outputCurrentTenthsA = 0;
  int loadPercent = 0;
  int outputVoltageV = 230;
  int outputFrequencyTenthsHz = 500;
  int inputVoltageTenthsV = 540;  // the DC bus at its float charge
  int inputCurrentA = 0;
  int temperature1K = 300;
  int temperature2K = 300;
};

// Live readings of the static bypass switch.
struct SimBypassReadings {
  int switchState = 2;  // 0 off, 1 load on the mains, 2 load on the inverters
  bool synchronised = true;
  int inverterVoltageV = 230;
  int inverterFrequencyTenthsHz = 500;
  int mainsVoltageV = 230;
  int mainsFrequencyTenthsHz = 500;
  int outputVoltageV = 230;
  int outputCurrentA = 0;
  int outputPowerTenthsKW = 0;
  int apparentPowerTenthsKVA = 0;
  int temperatureK = 300;
  uint8_t alarmCauses = 0;
};

class SimUnit {
 public:
  // `address` is the unshifted bus address; `phase` 0 .. 3 the phase it is reached at.
  SimUnit(SimUnitKind kind, uint8_t address, uint8_t phase);
  ~SimUnit();
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  SimUnitKind kind() const { return kind_; }
  uint8_t address() const { return address_; }
  uint8_t phase() const { return phase_; }

  // Takes ownership of `handler`; handlers are asked in the order they were added.
  void AddHandler(std::unique_ptr<SimHandler> handler);
  // Asks the handlers in turn; false when none took the command.
  bool Dispatch(const SimRequest& request, std::vector<SimFrame>& replies);

  // Makes `code` the unit's last event and appends it to its event log (if it has one).
  void RecordEvent(uint8_t code);
  // The head pointer of the unit's event log, 0 without one.
  uint16_t LogHead() const;

  // Fault `number` (0 .. 63) begins (`on`) or ends; records the event code of the change
  // (the number, or the number + 0x40 when it ends, for numbers up to 42). No change, no event.
  void SetFault(int number, bool on);
  bool HasFault(int number) const { return number >= 0 && number < 64 && ((faults >> number) & 1) != 0; }

  // The readings of this unit's kind by name (inverter modules and the bypass have
  // readings; other kinds none), for the control. Null when the kind has no such reading;
  // `bit` is then the reading's bit in pinnedReadings.
  int* FindReading(const std::string& name, uint32_t& bit);
  // The names FindReading knows for `kind`, separated by blanks.
  static std::string ReadingNames(SimUnitKind kind);
  // Gives `reading` (one of this unit's readings) the value the drift model computed,
  // unless it was pinned from outside.
  void Drift(int& reading, int value);
  // True when `reading` (one of this unit's readings) was pinned from outside.
  bool Pinned(const int& reading) const;

  SimPresence presence = SimPresence::Present;
  uint8_t lastEvent = 0x96;  // "inverter system ready"
  uint64_t faults = 0;       // bit n: fault n active
  SimInverterReadings inverter;
  SimBypassReadings bypass;
  uint32_t pinnedReadings = 0;  // readings set from outside: drift leaves them alone (bit per reading)
  int64_t identifyUntilMs = 0;  // the indicators flash until then (identify command)
  int64_t buttonUntilMs = 0;    // a front-panel button is held until then
  bool overloadedByDemand = false;  // fault 25 stands because the load is above the rating
  uint64_t selfFaults = 0;          // faults the unit's own events began (their end events clear them)
  uint8_t selfOutageEnd = 0;        // its own event took the output off: the end event (code) that
                                    // brings it back, 0 none (or an output command took over)
  bool stoppedForLowInput = false;  // the module stopped its output because its input fell
  int64_t inputRecoveredAtMs = -1;  // since then its input is back at the start level, -1 not yet

  // Identification and information texts (single-byte text).
  std::string identification;
  uint8_t firmwareRevision = 3;
  std::string firmwareText;
  std::string makerText;
  std::string settingText;
  std::string electricalText;
  std::vector<uint8_t> extensions;  // one status byte per extension, 0 = fitted
  uint64_t runningUnitsAtStart = 0; // running-time counter at the start, in 2^17 us units
  int64_t startedAtMs = 0;          // clock time of the last start
  std::vector<uint16_t> diagnostics;
  bool supportsRunningTime = true;

  SimEventLog* eventLog = nullptr;
  SimParameterSet* parameters = nullptr;
  SimLoader* loader = nullptr;
  SimPassword* password = nullptr;

 private:
  // The bit of `reading` in pinnedReadings, 0 when it is not one of the unit's readings.
  uint32_t BitOf(const int& reading) const;

  SimUnitKind kind_;
  uint8_t address_;
  uint8_t phase_;
  std::vector<std::unique_ptr<SimHandler>> handlers_;
};

}  // namespace kestrava::sim
