/*
 * Simulates one phase of the power system: it builds the units and their handlers, holds the
 * shared load, mains and battery bus state, and derives the units' readings from that state.
 * Commands, faults and events that the logs produce by themselves change outputs or faults and
 * then call Settle, which recalculates the readings without moving time. Advance moves time in
 * fixed steps, the bus first and then the readings. Step ends with the overload and low-input
 * checks, which may switch outputs and so re-enter Step through SetOutputs. Modules() defines
 * which inverters take part in load sharing.
 */
#include "sim/SimPhaseSystem.h"

#include <algorithm>
#include <cstdio>

#include "sim/SimClock.h"
#include "sim/SimEventLog.h"
#include "sim/SimLoader.h"
#include "sim/SimLoaderEntry.h"
#include "sim/SimModuleCommands.h"
#include "sim/SimParameterSet.h"
#include "sim/SimPassword.h"
#include "sim/SimRandom.h"
#include "sim/SimStatusHandler.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kSystemAddress = 0xFF;
constexpr uint8_t kBypassAddress = 0xFA;
constexpr uint8_t kLoaderAddress = 0xFB;
constexpr uint8_t kTestAddress = 0xFC;
// Limits both the configured module count and the module numbers PutInLoader accepts, which keeps
// module addresses clear of the special unit addresses from 0xFA up.
constexpr int kMaxModules = 20;

// Events the units log for what happens to them.
constexpr uint8_t kEventLowInputStop = 0x82;
constexpr uint8_t kEventManualOff = 0x88;
constexpr uint8_t kEventEnteredLoader = 0x89;
constexpr uint8_t kEventManualOn = 0x92;
constexpr uint8_t kEventInputConnected = 0x93;
constexpr uint8_t kEventInputDisconnected = 0x94;
constexpr uint8_t kEventStandaloneReady = 0x95;
constexpr uint8_t kEventSystemReady = 0x96;
constexpr uint8_t kEventOutputConnected = 0xA0;
constexpr uint8_t kEventOutputDisconnected = 0xA1;
constexpr uint8_t kEventRemoteOff = 0xA4;
constexpr uint8_t kEventRemoteOn = 0xA7;
constexpr uint8_t kEventToInverters = 0xAC;
constexpr uint8_t kEventToMains = 0xAD;
constexpr uint8_t kEventMainsNormal = 0xAF;
constexpr uint8_t kEventTripped = 0xB4;
constexpr uint8_t kEventMainsLow = 0xBB;
constexpr uint8_t kEventMainsDistorted = 0xB8;
constexpr uint8_t kEventMainsWaveformNormal = 0xB9;
constexpr uint8_t kEventCommandRefused = 0xBF;
constexpr int kFaultMainsAbnormal = 33;
constexpr int kFaultOverload = 25;
constexpr int kFaultOverheating = 15;
constexpr int kFaultInputLow = 26;
// The input thresholds of the module parameters (tenths of V, seconds).
constexpr uint8_t kInputLowStopLevel = 0;
constexpr uint8_t kInputLowStartLevel = 2;
constexpr uint8_t kInputLowStartDelay = 3;
constexpr int kInputLowHysteresisTenthsV = 10;  // fault 26 ends 1 V above the start level
// Codes below 0x80 whose low six bits exceed this number are not treated as faults by
// FaultOfEvent.
constexpr int kLastFaultWithText = 42;
// Or-ing this into a fault's begin code gives its end code: fault 15 begins with 0x0F and ends
// with 0x4F.
constexpr uint8_t kFaultEndedFlag = 0x40;
constexpr int kRatedPercent = 100;
// Overload is reported above 105 % and withdrawn at 100 % or less, so a load hovering around the
// rating does not toggle the fault. Tripping needs more than 125 %.
constexpr int kOverloadPercent = 105;
constexpr int kTripPercent = 125;

// Faults with which a module cannot keep or take its output on the system.
constexpr int kTrippingFaults[] = {1, 2, 7, 15, 21, 25, 30, 37};

// Rating of one inverter module.
constexpr int kModuleRatedVA = 10000;
// Load percent is calculated from apparent power, with watts converted by 10/9. A module at its
// full 8000 W therefore shows 8888 VA, which is 88 %.
constexpr int kModuleRatedW = 8000;
constexpr int kAmbientK = 298;
constexpr int kOverheatedK = 348;  // 75 °C: the over-temperature protection acts here

// The fault (0 .. 42) event `code` begins or, with `ends` set, ends; -1 for other events.
int FaultOfEvent(uint8_t code, bool& ends) {
  // The flag has a meaning only when the result is not negative, because codes from 0x80 up may
  // carry the same bit. 0x4F gives fault 15 with `ends` set, 0x6B gives -1 because its number is
  // 43.
  ends = (code & kFaultEndedFlag) != 0;
  const int number = code & 0x3F;
  return code < 0x80 && number <= kLastFaultWithText ? number : -1;
}

bool IsTrippingFault(int number) {
  for (int fault : kTrippingFaults) {
    if (fault == number) return true;
  }
  return false;
}

// Running-time counters count units of 2^17 us.
constexpr uint64_t UnitsOfHours(uint64_t hours) { return hours * 3600000000ull / 131072; }

// Takes exactly three integers; a format with fewer placeholders ignores the rest, so callers pass
// 0 for those. Text beyond 95 characters is cut off.
std::string Printed(const char* format, int a, int b, int c) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

// The bus rate is the whole float-to-empty span divided by the battery time in milliseconds,
// 600000 for 10 minutes. The floor of 0.05 minutes prevents a division by zero. Units must exist
// before PutInLoader can find them, and the closing Settle gives them consistent readings before
// the first request.
SimPhaseSystem::SimPhaseSystem(uint8_t phase, const SimOptions& options, const SimClock& clock, SimRandom& random)
    : phase_(phase),
      clock_(clock),
      random_(random),
      drift_(options.drift),
      password_(std::make_unique<SimPassword>(options.password)),
      busRateTenthsPerMs_((kBusFloatTenthsV - kBusEmptyTenthsV) / (std::max(0.05, options.batteryMinutes) * 60000.0)) {
  lastStepMs_ = clock_.NowMs();
  BuildUnits(options);
  if (options.loaderModule > 0) PutInLoader(options.loaderModule);
  Settle();
}

// Defined here because deleting the password through its unique_ptr needs the complete SimPassword
// type.
SimPhaseSystem::~SimPhaseSystem() = default;

// Units are allocated one by one and held by pointer, so a reference to a unit stays valid while
// more are added. The hooks made in AttachServices capture such references and depend on this.
SimUnit& SimPhaseSystem::AddUnit(SimUnitKind kind, uint8_t address) {
  units_.push_back(std::make_unique<SimUnit>(kind, address, phase_));
  SimUnit& unit = *units_.back();
  unit.password = password_.get();
  unit.AddHandler(std::make_unique<SimStatusHandler>(unit, this, clock_));
  unit.AddHandler(std::make_unique<SimModuleCommands>(unit, this, clock_));
  return unit;
}

// DescribeUnit draws from the shared random source, so the order in which units are built decides
// their serial numbers. Moving a block changes the simulated site for the same seed.
void SimPhaseSystem::BuildUnits(const SimOptions& options) {
  const int modules = std::clamp(options.modules, 0, kMaxModules);
  SimUnit& system = AddUnit(SimUnitKind::System, kSystemAddress);
  AttachServices(system, options);
  if (options.offBusModule) {
    SimUnit& unit = AddUnit(SimUnitKind::Inverter, 0x00);
    // The off-bus module has no system output; ConnectOutput, PressButton and ApplyOwnEvent
    // likewise keep it from being connected.
    unit.inverter.outputConnected = false;
    // Description comes before the services because AttachServices copies lastEvent into the log
    // options as the closing event, and DescribeUnit changes lastEvent for some kinds.
    DescribeUnit(unit, modules);
    AttachServices(unit, options);
  }
  for (int i = 1; i <= modules; ++i) {
    SimUnit& unit = AddUnit(SimUnitKind::Inverter, static_cast<uint8_t>(i));
    // A module listed as both absent and silent counts as absent.
    if (options.absent.count(i) != 0) unit.presence = SimPresence::Absent;
    else if (options.silent.count(i) != 0) unit.presence = SimPresence::Silent;
    DescribeUnit(unit, modules);
    AttachServices(unit, options);
  }
  if (options.bypass) {
    SimUnit& unit = AddUnit(SimUnitKind::Bypass, kBypassAddress);
    DescribeUnit(unit, modules);
    AttachServices(unit, options);
  }
  if (options.testUnit) {
    SimUnit& unit = AddUnit(SimUnitKind::Test, kTestAddress);
    DescribeUnit(unit, modules);
  }
  // The loader unit exists from the start, even when no module uses it, and is switched between
  // Absent and Present by PutInLoader and ReturnFromLoader.
  SimUnit& loader = AddUnit(SimUnitKind::Loader, kLoaderAddress);
  loader.presence = SimPresence::Absent;
  AttachServices(loader, options);
  // The load starts at 45 % of what the modules that will carry it are rated for (not
  // those out of the system or in the loader), so that no module starts overloaded.
  int carrying = 0;
  // Silent modules are counted, since they still carry load although they do not answer.
  for (int i = 1; i <= modules; ++i) {
    carrying += options.absent.count(i) == 0 && i != options.loaderModule ? 1 : 0;
  }
  // Three carrying modules give 0.45 * 8000 * 3 = 10800 W, or 3600 W and 4000 VA each, which reads
  // as 40 % load. The lower bound of one module keeps the demand above zero when none can carry
  // it.
  demandW_ = 0.45 * kModuleRatedW * std::max(1, carrying);

  std::vector<SimParameterSet*> members;
  for (auto& unit : units_) {
    if (unit->parameters != nullptr && unit->kind() != SimUnitKind::System) members.push_back(unit->parameters);
  }
  // The list is copied into the callback. It stays usable because units are added only while
  // building and own their parameter sets through their handlers. The system's own set is left out
  // so that it does not hand a change to itself.
  if (system.parameters != nullptr) system.parameters->SetMembers([members] { return members; });
}

// Parameters, event log and loader of one unit, as its kind has them.
void SimPhaseSystem::AttachServices(SimUnit& unit, const SimOptions& options) {
  const uint8_t address = unit.address();
  if (unit.kind() == SimUnitKind::Loader) {
    SimLoaderHooks hooks;
    hooks.module = [this] { return loaderModule_; };
    hooks.restart = [this] { ReturnFromLoader(); };
    SimLoaderOptions loaderOptions;
    loaderOptions.eraseMs = options.loaderEraseMs;
    auto loader = std::make_unique<SimLoader>(clock_, loaderOptions, std::move(hooks));
    // The raw pointers are taken before ownership moves to the unit's handlers; the unit keeps the
    // loader alive for both of them.
    loader_ = loader.get();
    unit.loader = loader.get();
    unit.AddHandler(std::move(loader));
    return;
  }
  if (unit.kind() == SimUnitKind::Inverter || unit.kind() == SimUnitKind::Bypass) {
    SimEventLogOptions log;
    log.kind = unit.kind() == SimUnitKind::Bypass ? SimLogUnitKind::Bypass : SimLogUnitKind::Inverter;
    log.unitAddress = address;
    log.capacityEntries = options.logCapacity;
    log.historyEntries = options.logEntries;
    log.closingEvent = {unit.lastEvent};
    if (unit.lastEvent == kEventSystemReady) {
      // For a module that starts as part of the system, the closing event also carries the module
      // count, held within 1 .. 20 here although log.moduleCount may be 0.
      log.closingEvent.push_back(static_cast<uint8_t>(std::clamp(options.modules, 1, kMaxModules)));
      log.closingEvent.push_back(1);  // with synchronisation
    }
    // Phase times 256 plus address is different for each unit, so the units' logs get different
    // seeds. With seed 1, phase 0 and address 3 the result is 7922. systemSeed leaves out the
    // address and is therefore the same for the whole phase.
    log.seed = options.seed * 7919 + phase_ * 256 + address;
    log.systemSeed = options.seed * 7919 + phase_;
    log.growthIntervalMs = options.eventIntervalMs;
    log.moduleCount = std::clamp(options.modules, 0, kMaxModules);
    // Both callbacks refer to the unit that owns the log. mayBegin asks whether an event fits the
    // present state, and onGrown carries its effects into that state.
    log.onGrown = [this, &unit](uint8_t code) { ApplyOwnEvent(unit, code); };
    log.mayBegin = [this, &unit](uint8_t code) { return MayBeginOwnEvent(unit, code); };
    auto eventLog = std::make_unique<SimEventLog>(clock_, log);
    unit.eventLog = eventLog.get();
    unit.AddHandler(std::move(eventLog));
  }
  SimParameterSetOptions parameters;
  parameters.unitAddress = address;
  parameters.systemNumber = options.systemNumber;
  // The log has to be attached before this point, because the parameter set receives the pointer
  // here. The system unit gets no log in this method.
  parameters.log = unit.eventLog;
  switch (unit.kind()) {
    case SimUnitKind::Inverter:
      // Address 0 stands alone, so its set also holds the system indexes that modules on the bus
      // leave to the system unit.
      parameters.kind = address == 0 ? SimParameterSetKind::OffBusModule : SimParameterSetKind::Inverter;
      parameters.missingFrom = options.parameterEnd;
      break;
    case SimUnitKind::Bypass:
      parameters.kind = SimParameterSetKind::Bypass;
      break;
    case SimUnitKind::System:
      parameters.kind = SimParameterSetKind::System;
      break;
    default:
      return;
  }
  auto set = std::make_unique<SimParameterSet>(parameters, *password_);
  unit.parameters = set.get();
  unit.AddHandler(std::move(set));
  // The off-bus module gets no loader entry, in line with PutInLoader, which refuses numbers below
  // 1.
  if (unit.kind() == SimUnitKind::Inverter && address != 0) {
    SimLoaderEntryHooks hooks;
    hooks.outputConnected = [&unit] { return unit.inverter.outputConnected; };
    hooks.enterLoader = [this, address] { return PutInLoader(address); };
    unit.AddHandler(std::make_unique<SimLoaderEntry>(*password_, std::move(hooks)));
  }
}

// Identification and information texts; serial numbers follow the seed.
void SimPhaseSystem::DescribeUnit(SimUnit& unit, int modules) {
  // The draws follow a fixed order from a source shared with the drift. An extra draw here shifts
  // the random values that come after it, in later units and in the measurements.
  const int year = static_cast<int>(random_.Range(21, 25));
  const int week = static_cast<int>(random_.Range(1, 52));
  const int serial = static_cast<int>(random_.Range(1, 9999));
  const int64_t now = clock_.NowMs();
  // The start lies between one hour and 45 days in the past. The LL suffix matters: 45 days are
  // 3888000000 ms, more than a 32-bit int can hold.
  unit.startedAtMs = now - random_.Range(3600000, 45LL * 24 * 3600000);
  unit.runningUnitsAtStart = UnitsOfHours(static_cast<uint64_t>(random_.Range(2000, 42000)));
  unit.firmwareRevision = 3;
  // The remainder keeps the test number at three digits, 100 .. 999: serial 1234 gives 334 + 100 =
  // 434.
  unit.makerText = Printed("Dornvale, assembled 20%02d week %d, final test %d", year, week, serial % 900 + 100);
  switch (unit.kind()) {
    case SimUnitKind::Inverter:
      unit.identification = Printed("INV 10kVA/230V SN %02d%02d-%04d", year, week, serial);
      if (unit.address() == 0) unit.lastEvent = kEventStandaloneReady;
      unit.firmwareText = "INV 2.03 build 4117, loader 1.4";
      unit.settingText = unit.address() == 0 ? std::string("single module, 230 V 50 Hz, off the control bus")
                                             : Printed("parallel, 230 V 50 Hz, module %d of %d", unit.address(), modules, 0);
      unit.electricalText = " 10 kVA / 8 kW, output 230 V 50 Hz, input 48 V DC, 38-62 V";
      unit.extensions = {0, 0, 1, 0, 0};
      unit.diagnostics = {static_cast<uint16_t>(random_.Range(1, 40)), static_cast<uint16_t>(random_.Range(0, 9)), 0,
                          static_cast<uint16_t>(random_.Range(0, 65535))};
      break;
    case SimUnitKind::Bypass:
      unit.identification = Printed("SBS 200A/230V SN %02d%02d-%04d", year, week, serial);
      unit.firmwareText = "SBS 1.12 build 2290";
      unit.electricalText = " 200 A, 230 V 50 Hz, transfer time 4 ms";
      unit.extensions = {0, 0, 1};
      unit.diagnostics = {static_cast<uint16_t>(random_.Range(0, 20)), 0};
      // Same code as kEventToInverters, matching a bypass that starts with the load on the
      // inverters.
      unit.lastEvent = 0xAC;
      break;
    case SimUnitKind::Test:
      unit.identification = Printed("TEST UNIT 1.0 SN %02d%02d-%04d", year, week, serial);
      break;
    default:
      break;
  }
}

// Returns units whatever their presence, so callers that care must check it themselves. The result
// is null for an address that was not configured, such as the bypass when it is switched off in
// the options.
SimUnit* SimPhaseSystem::Find(uint8_t address) {
  for (auto& unit : units_) {
    if (unit->address() == address) return unit.get();
  }
  return nullptr;
}

bool SimPhaseSystem::PasswordAccepts(const uint8_t* block) const { return password_->Accepts(block); }

bool SimPhaseSystem::PutInLoader(int module) {
  // One module at a time can be in the loader, because they would all answer at the same loader
  // address.
  if (loaderModule_ != 0 || module < 1 || module > kMaxModules) return false;
  SimUnit* unit = Find(static_cast<uint8_t>(module));
  SimUnit* loaderUnit = Find(kLoaderAddress);
  if (unit == nullptr || loaderUnit == nullptr || unit->presence == SimPresence::Absent) return false;
  // The output goes off while the module still counts in Modules(), so its share moves to the
  // others at once. StepModule goes on running for a module in the loader, and a connected output
  // would give it a share of the load.
  if (unit->inverter.outputConnected) SetOutput(*unit, false);
  unit->RecordEvent(kEventEnteredLoader);
  // From here on Modules() leaves this module out of load sharing and of the overload and input
  // checks.
  loaderModule_ = module;
  loaderUnit->presence = SimPresence::Present;
  loaderUnit->identification = "LOADER 1.4 " + unit->identification;
  loaderUnit->firmwareRevision = 4;
  if (loader_ != nullptr) loader_->OnEntered(module);
  Settle();
  return true;
}

void SimPhaseSystem::ReturnFromLoader() {
  if (loaderModule_ == 0) return;
  SimUnit* unit = Find(static_cast<uint8_t>(loaderModule_));
  SimUnit* loaderUnit = Find(kLoaderAddress);
  if (loaderUnit != nullptr) loaderUnit->presence = SimPresence::Absent;
  if (unit != nullptr) {
    if (loader_ != nullptr) {
      // The high byte is the major version and the low byte the revision: 0x0204 gives the text
      // 2.04 and firmware revision 4. This must be read before loaderModule_ is cleared below.
      const uint16_t version = loader_->FirmwareVersion(loaderModule_);
      unit->firmwareRevision = static_cast<uint8_t>(version & 0xFF);
      unit->firmwareText = Printed("INV %d.%02d build 4117, loader 1.4", version >> 8, version & 0xFF, 0);
    }
    unit->startedAtMs = clock_.NowMs();
    unit->RecordEvent(kEventSystemReady);
  }
  // Cleared before Settle so that the recalculation counts the module again. This method does not
  // reconnect the output that PutInLoader switched off.
  loaderModule_ = 0;
  Settle();
}

// Gives the inverters that take part in the system: on the control bus, not absent and not in the
// loader. Silent ones are included. The list is a snapshot, so callers may switch outputs while
// looping over it but must recheck outputConnected.
std::vector<SimUnit*> SimPhaseSystem::Modules() {
  std::vector<SimUnit*> modules;
  for (auto& unit : units_) {
    if (unit->kind() == SimUnitKind::Inverter && unit->address() != 0 && unit->presence != SimPresence::Absent &&
        unit->address() != loaderModule_)
      modules.push_back(unit.get());
  }
  return modules;
}

bool SimPhaseSystem::Trips(const SimUnit& module) const {
  for (int fault : kTrippingFaults) {
    if (module.HasFault(fault)) return true;
  }
  return false;
}

bool SimPhaseSystem::MayBeginOwnEvent(const SimUnit& unit, uint8_t code) {
  bool ends = false;
  const int fault = FaultOfEvent(code, ends);
  // A fault that is already on is not begun again, whoever set it. Otherwise the unit's own end
  // event could clear a fault that was set from outside.
  if (fault >= 0 && unit.HasFault(fault)) return false;
  if (code == kEventMainsDistorted) return mainsPresent_;
  // Switching off by hand is only for a module whose output is on the system.
  if (code == kEventManualOff && unit.kind() == SimUnitKind::Inverter && !unit.inverter.outputConnected) return false;
  const bool takesOutput = unit.kind() == SimUnitKind::Inverter && unit.inverter.outputConnected &&
                           (code == kEventManualOff || (fault >= 0 && IsTrippingFault(fault)));
  if (!takesOutput) return true;
  // The modules left must carry the load within their rating.
  int others = 0;
  for (SimUnit* module : Modules()) others += module != &unit && module->inverter.outputConnected ? 1 : 0;
  // The demand is converted to volt-amperes and compared with the rating of the modules left. A
  // demand of 16200 W is 18000 VA: two others with 20000 VA may take it, a single one may not, and
  // the event is then held off.
  return others > 0 && demandW_ * 10 / 9 <= static_cast<double>(others) * kModuleRatedVA * kRatedPercent / 100;
}

void SimPhaseSystem::ApplyOwnEvent(SimUnit& unit, uint8_t code) {
  unit.lastEvent = code;
  const uint64_t faultsBefore = unit.faults;
  const bool distortedBefore = mainsDistorted_;
  const bool isModule = unit.kind() == SimUnitKind::Inverter;
  bool ends = false;
  const int fault = FaultOfEvent(code, ends);
  if (fault >= 0) {
    const uint64_t bit = uint64_t{1} << fault;
    // selfFaults marks the faults a unit began by itself. An end event clears marked faults only,
    // so one set through ApplyFault outlasts it.
    if (!ends && !unit.HasFault(fault)) {
      unit.faults |= bit;
      unit.selfFaults |= bit;
    } else if (ends && (unit.selfFaults & bit) != 0) {
      unit.faults &= ~bit;
      unit.selfFaults &= ~bit;
    }
    if (isModule && fault == kFaultOverheating && !ends) {
      unit.Drift(unit.inverter.temperature1K, kOverheatedK);
      unit.Drift(unit.inverter.temperature2K, kOverheatedK + 3);
    }
    if (isModule && !ends && unit.inverter.outputConnected && Trips(unit)) {
      unit.RecordEvent(kEventTripped);
      // Remembers which event will bring the output back. After overheating, 0x0F, that is 0x4F.
      unit.selfOutageEnd = static_cast<uint8_t>(code | kFaultEndedFlag);
      SetOutput(unit, false);
    }
  } else if (isModule && (code == kEventManualOff || code == kEventManualOn)) {
    const bool on = code == kEventManualOn;
    unit.inverter.onButton = on;
    unit.inverter.offButton = !on;
    unit.buttonUntilMs = clock_.NowMs() + kButtonHoldMs;
    // The way back is stored only if this event really took the output off; a module that was off
    // already is not connected by the later manual on.
    if (!on && unit.inverter.outputConnected) {
      unit.selfOutageEnd = kEventManualOn;
      SetOutput(unit, false);
    }
  } else if (unit.kind() == SimUnitKind::Bypass && (code == kEventMainsDistorted || code == kEventMainsWaveformNormal)) {
    mainsDistorted_ = code == kEventMainsDistorted;
  }
  // The end of what took the output off brings it back, unless something else still trips it.
  if (isModule && unit.selfOutageEnd != 0 && code == unit.selfOutageEnd) {
    // Forgotten even if another fault still trips the module. In that case the end of that other
    // fault does not reconnect the output, and a command or button press is needed.
    unit.selfOutageEnd = 0;
    if (!unit.inverter.outputConnected && !Trips(unit) && unit.address() != 0) SetOutput(unit, true);
  }
  // A plain event changes nothing measured: the readings keep their last drift step.
  if (unit.faults != faultsBefore || mainsDistorted_ != distortedBefore) Settle();
}

// Called before a command or a button press decides about the output. Afterwards neither an event
// of the module's own nor a recovered bus voltage undoes that decision: a module stopped for low
// input and then switched off remotely stays off when the bus recovers.
void SimPhaseSystem::TakeOverOutput(SimUnit& module) {
  // A manual off of its own would still be followed by its manual on: that is not logged now.
  if (module.selfOutageEnd == kEventManualOn && module.eventLog != nullptr) module.eventLog->ForgetPendingEnd();
  module.selfOutageEnd = 0;
  module.stoppedForLowInput = false;
}

void SimPhaseSystem::ApplyFault(SimUnit& unit, int number, bool on) {
  // From here on the fault is the control's: the unit's own end event leaves it alone.
  if (number >= 0 && number < 64) unit.selfFaults &= ~(uint64_t{1} << number);
  unit.SetFault(number, on);
  // Switching a fault on can take the output off, but switching it off does not bring the output
  // back.
  if (on && unit.kind() == SimUnitKind::Inverter && unit.inverter.outputConnected && Trips(unit)) {
    unit.RecordEvent(kEventTripped);
    SetOutput(unit, false);
  }
  Settle();
}

void SimPhaseSystem::SetOutput(SimUnit& module, bool connected) { SetOutputs({&module}, connected); }

// Changes the flags of the whole group before settling once, so that the load is shared among the
// final set of modules. A module already in the wanted state gets no event.
void SimPhaseSystem::SetOutputs(const std::vector<SimUnit*>& modules, bool connected) {
  bool changed = false;
  for (SimUnit* module : modules) {
    if (module->kind() != SimUnitKind::Inverter || module->inverter.outputConnected == connected) continue;
    module->inverter.outputConnected = connected;
    module->RecordEvent(connected ? kEventOutputConnected : kEventOutputDisconnected);
    changed = true;
  }
  // Settle can lead back here through CheckOverload or CheckInput. Settling only after a real
  // change lets that recursion end.
  if (changed) Settle();
}

SimOutputResult SimPhaseSystem::ConnectOutput(SimUnit& module, const uint8_t* passwordBlock) {
  if (!PasswordAccepts(passwordBlock)) {
    module.RecordEvent(kEventCommandRefused);
    return SimOutputResult::PasswordRefused;
  }
  // Comes after the password check, so a refused request leaves the module's own pending recovery
  // in place. It applies even when the output is already connected.
  TakeOverOutput(module);
  if (module.inverter.outputConnected) return SimOutputResult::Connected;
  // A module off the control bus has no system output to connect to; a tripped one may not.
  if (module.address() == 0 || Trips(module)) {
    module.RecordEvent(kEventCommandRefused);
    return SimOutputResult::Disconnected;
  }
  module.RecordEvent(kEventRemoteOn);
  SetOutput(module, true);
  return SimOutputResult::Connected;
}

SimOutputResult SimPhaseSystem::DisconnectOutput(SimUnit& module, const uint8_t* passwordBlock) {
  if (!PasswordAccepts(passwordBlock)) {
    module.RecordEvent(kEventCommandRefused);
    return SimOutputResult::PasswordRefused;
  }
  TakeOverOutput(module);
  if (!module.inverter.outputConnected) return SimOutputResult::Disconnected;
  // Without mains the last module carrying the load refuses to drop it.
  int connected = 0;
  for (SimUnit* other : Modules()) connected += other->inverter.outputConnected ? 1 : 0;
  // With mains present even the last module may go, since UpdateBypassSwitch then moves the load
  // to the mains. The answer Connected tells the caller that nothing was switched. The off-bus
  // module carries no system load and is exempt.
  if (!mainsPresent_ && connected <= 1 && module.address() != 0) {
    module.RecordEvent(kEventCommandRefused);
    return SimOutputResult::Connected;
  }
  module.RecordEvent(kEventRemoteOff);
  SetOutput(module, false);
  return SimOutputResult::Disconnected;
}

SimAllOutputsResult SimPhaseSystem::ConnectAll(const uint8_t* passwordBlock) {
  if (!PasswordAccepts(passwordBlock)) return SimAllOutputsResult::PasswordRefused;
  const std::vector<SimUnit*> modules = Modules();
  if (modules.empty()) return SimAllOutputsResult::Refused;
  int failed = 0;
  for (SimUnit* module : modules) {
    TakeOverOutput(*module);
    if (module->inverter.outputConnected) continue;
    // A tripped module does not stop the loop: the others are still handled, and the result
    // reports the failure at the end.
    if (Trips(*module)) {
      module->RecordEvent(kEventCommandRefused);
      ++failed;
      continue;
    }
    module->RecordEvent(kEventRemoteOn);
    SetOutput(*module, true);
  }
  return failed > 0 ? SimAllOutputsResult::InternalError : SimAllOutputsResult::Done;
}

SimAllOutputsResult SimPhaseSystem::DisconnectAll(const uint8_t* passwordBlock) {
  if (!PasswordAccepts(passwordBlock)) return SimAllOutputsResult::PasswordRefused;
  // Without mains the bypass cannot take the load: the system refuses to drop it.
  if (!mainsPresent_ && Find(kBypassAddress) != nullptr) return SimAllOutputsResult::Refused;
  for (SimUnit* module : Modules()) {
    TakeOverOutput(*module);
    if (!module->inverter.outputConnected) continue;
    module->RecordEvent(kEventRemoteOff);
    SetOutput(*module, false);
  }
  return SimAllOutputsResult::Done;
}

// Works without a password, unlike the remote commands. The button state is set before the refusal
// below, so a press shows in the readings even when it has no effect.
void SimPhaseSystem::PressButton(SimUnit& module, bool on) {
  TakeOverOutput(module);
  module.inverter.onButton = on;
  module.inverter.offButton = !on;
  module.buttonUntilMs = clock_.NowMs() + kButtonHoldMs;
  if (on && (module.address() == 0 || Trips(module))) {
    module.RecordEvent(kEventCommandRefused);
    return;
  }
  module.RecordEvent(on ? kEventManualOn : kEventManualOff);
  SetOutput(module, on);
}

void SimPhaseSystem::SetDemandPercent(int percent) {
  int modules = 0;
  // Counts the configured modules, including absent ones and one in the loader, so the percentage
  // refers to the installed rating. With four modules 50 % is 16000 W; if one is absent, the other
  // three carry 5333 W each.
  for (auto& unit : units_) modules += unit->kind() == SimUnitKind::Inverter && unit->address() != 0 ? 1 : 0;
  demandW_ = static_cast<double>(kModuleRatedW) * std::max(1, modules) * std::clamp(percent, 0, 200) / 100.0;
  // Stops the random wandering of the demand in Step, which would otherwise pull the value back
  // into its own range.
  demandPinned_ = true;
  Settle();
}

void SimPhaseSystem::SetMains(bool present) {
  // Repeating the present state records no events and leaves the fault on the bypass alone.
  if (mainsPresent_ == present) return;
  mainsPresent_ = present;
  if (SimUnit* bypass = Find(kBypassAddress)) {
    bypass->SetFault(kFaultMainsAbnormal, !present);
    bypass->RecordEvent(present ? kEventMainsNormal : kEventMainsLow);
  }
  for (SimUnit* module : Modules()) module->RecordEvent(present ? kEventInputConnected : kEventInputDisconnected);
  Settle();
}

void SimPhaseSystem::UpdateBypassSwitch() {
  SimUnit* bypass = Find(kBypassAddress);
  if (bypass == nullptr) return;
  bool anyConnected = false;
  for (SimUnit* module : Modules()) anyConnected = anyConnected || module->inverter.outputConnected;
  // Position 2 is the inverters, 1 the mains and 0 neither. Connected inverters take precedence
  // over present mains.
  const int wanted = anyConnected ? 2 : (mainsPresent_ ? 1 : 0);
  const int before = bypass->bypass.switchState;
  bypass->Drift(bypass->bypass.switchState, wanted);
  // Compares the position Drift left behind, not the wanted one, so a transfer event is recorded
  // only if the switch really moved. Moving to 0 records nothing.
  if (bypass->bypass.switchState != before) {
    if (bypass->bypass.switchState == 2) bypass->RecordEvent(kEventToInverters);
    if (bypass->bypass.switchState == 1) bypass->RecordEvent(kEventToMains);
  }
}

uint8_t SimPhaseSystem::SystemFlags() const {
  // bit 0 running from the reserve (no mains), 1 inverters running, 2 bypass with mains,
  // 5 some output connected, 6 load on the inverters, 7 some unit reports a fault.
  uint8_t flags = 0;
  bool inverters = false;
  bool connected = false;
  bool faults = false;
  const SimUnit* bypass = nullptr;
  for (const auto& unit : units_) {
    if (unit->presence == SimPresence::Absent) continue;
    // Faults count for every unit that is not absent, including the bypass, the loader and the
    // off-bus module, which do not count towards the inverter bits below.
    faults = faults || unit->faults != 0;
    if (unit->kind() == SimUnitKind::Bypass) bypass = unit.get();
    if (unit->kind() != SimUnitKind::Inverter || unit->address() == 0 || unit->address() == loaderModule_) continue;
    inverters = true;
    connected = connected || unit->inverter.outputConnected;
  }
  if (!mainsPresent_) flags |= 0x01;
  if (inverters) flags |= 0x02;
  if (bypass != nullptr && mainsPresent_) flags |= 0x04;
  if (connected) flags |= 0x20;
  // Without a bypass there is no switch to ask, so a connected output is enough. A fault-free
  // system with mains, a bypass and its load on connected inverters gives 0x02 + 0x04 + 0x20 +
  // 0x40 = 0x66.
  if (bypass != nullptr ? bypass->bypass.switchState == 2 : connected) flags |= 0x40;
  if (faults) flags |= 0x80;
  return flags;
}

void SimPhaseSystem::Advance(int64_t nowMs) {
  // After a long pause (a stopped test clock jumped far) only the last minute is stepped.
  if (nowMs - lastStepMs_ > 60 * kStepMs) lastStepMs_ = nowMs - 60 * kStepMs;
  // Time moves in whole steps and the remainder is kept for the next call, so frequent short calls
  // advance the system at the same pace as rare long ones.
  while (lastStepMs_ + kStepMs <= nowMs) {
    lastStepMs_ += kStepMs;
    // The bus moves first, so that the readings and the low-input check in the same step see its
    // new voltage.
    StepBus(kStepMs);
    Step(drift_, drift_);
  }
  // A module in its loader runs no inverter: it has nothing of its own to report.
  for (auto& unit : units_) {
    if (unit->eventLog != nullptr && unit->presence != SimPresence::Absent &&
        !(unit->kind() == SimUnitKind::Inverter && unit->address() != 0 && unit->address() == loaderModule_))
      unit->eventLog->Tick();
  }
}

// Recalculates after a change without letting time pass: demand, mains frequency and bus voltage
// stay as they are, while the readings still get their jitter if drift is on.
void SimPhaseSystem::Settle() { Step(false, drift_); }

// Without randomness nothing is drawn, so the readings stay at their calculated values.
int SimPhaseSystem::Jitter(int amplitude, bool randomly) {
  return randomly ? static_cast<int>(random_.Range(-amplitude, amplitude)) : 0;
}

void SimPhaseSystem::Step(bool wanders, bool randomly) {
  const std::vector<SimUnit*> modules = Modules();
  int connected = 0;
  for (SimUnit* module : modules) connected += module->inverter.outputConnected ? 1 : 0;
  // The wandering load stays within what the modules now carrying it are rated for
  // (all modules when none carries it); only a demand set from outside overloads them.
  const size_t carriers = connected > 0 ? static_cast<size_t>(connected) : modules.size();
  const double capacity = kModuleRatedW * std::max<size_t>(1, carriers);
  if (wanders && !demandPinned_) {
    // The demand moves by at most 2 % per step and is then held between 15 % and 90 % of capacity:
    // 3600 .. 21600 W for three carrying modules.
    demandW_ *= 1.0 + static_cast<double>(random_.Range(-20, 20)) / 1000.0;
    demandW_ = std::clamp(demandW_, 0.15 * capacity, 0.9 * capacity);
  }
  if (wanders) mainsFrequencyTenthsHz_ = std::clamp(mainsFrequencyTenthsHz_ + Jitter(1, true), 498, 502);
  const double share = connected > 0 ? demandW_ / connected : 0;
  for (auto& unit : units_) {
    if (unit->kind() == SimUnitKind::Inverter && unit->presence != SimPresence::Absent)
      StepModule(*unit, share, randomly);
  }
  // The order matters: StepBypass averages the module readings and reads the switch position, so
  // both must be current. The checks come last because they judge finished readings and may switch
  // outputs, which runs a nested Step.
  UpdateBypassSwitch();
  StepBypass(randomly);
  CheckOverload(modules);
  CheckInput(modules);
}

void SimPhaseSystem::StepBus(int64_t ms) {
  bool carrying = false;
  for (SimUnit* module : Modules()) carrying = carrying || module->inverter.outputConnected;
  const double step = busRateTenthsPerMs_ * static_cast<double>(ms);
  // With mains the bus charges at the same rate at which it discharges. Without mains it falls
  // only while some module carries load, and the size of that load does not change the rate.
  if (mainsPresent_) busTenthsV_ = std::min<double>(kBusFloatTenthsV, busTenthsV_ + step);
  else if (carrying) busTenthsV_ = std::max<double>(kBusEmptyTenthsV, busTenthsV_ - step);
}

void SimPhaseSystem::CheckInput(const std::vector<SimUnit*>& modules) {
  const auto level = [](const SimUnit* module, uint8_t index) {
    return static_cast<int>(module->parameters->Value(SimParamNumbering::Inverter, index));
  };
  std::vector<SimUnit*> stopping;
  bool atStopLevel = false;
  std::vector<SimUnit*> starting;
  const int64_t now = clock_.NowMs();
  for (SimUnit* module : modules) {
    // The level lookup dereferences the parameter set, so a module without one is passed over
    // first.
    if (module->parameters == nullptr) continue;
    const int input = module->inverter.inputVoltageTenthsV;
    const int startLevel = level(module, kInputLowStartLevel);
    // With the site's start level of 440 the fault comes on below 44.0 V and ends from 45.0 V. The
    // gap keeps measuring jitter from toggling it.
    if (input < startLevel && !module->HasFault(kFaultInputLow)) module->SetFault(kFaultInputLow, true);
    if (input >= startLevel + kInputLowHysteresisTenthsV && module->HasFault(kFaultInputLow))
      module->SetFault(kFaultInputLow, false);
    if (module->inverter.outputConnected) {
      const int stopLevel = level(module, kInputLowStopLevel);
      atStopLevel = atStopLevel || input <= stopLevel;
      // Being listed here does not yet stop a module. At 42.0 V with site levels it reports the
      // fault and runs on; once some connected module is at its stop level, 40.0 V, the whole list
      // stops.
      if (input < startLevel || input <= stopLevel) stopping.push_back(module);
      continue;
    }
    // Only modules stopped by this check restart by themselves; those switched off by a command or
    // tripped by a fault stay off.
    if (!module->stoppedForLowInput) continue;
    if (input < startLevel) {
      // -1 means not recovered. A dip below the start level discards the waiting time, so the
      // delay has to pass in one stretch.
      module->inputRecoveredAtMs = -1;
      continue;
    }
    if (module->inputRecoveredAtMs < 0) module->inputRecoveredAtMs = now;
    const int delay = level(module, kInputLowStartDelay);
    // A delay of 0 means no restart. The site value 30 requires 30000 ms at or above the start
    // level, and a tripping fault holds the module back beyond that.
    if (delay == 0 || now - module->inputRecoveredAtMs < delay * 1000LL || Trips(*module)) continue;
    // Cleared already here because stopping other modules below can run this check again in a
    // nested Step, which would otherwise collect the module a second time.
    module->stoppedForLowInput = false;
    starting.push_back(module);
  }
  // The modules run from one bus: once one is at its stop level, every module whose input
  // is below its start level stops with it, so that the last ones are not left to trip
  // under the whole load; and those due to start again start together for the same reason.
  if (atStopLevel) {
    for (SimUnit* module : stopping) {
      module->stoppedForLowInput = true;
      module->inputRecoveredAtMs = -1;
    }
    SetOutputs(stopping, false);
    for (SimUnit* module : stopping) module->RecordEvent(kEventLowInputStop);  // the cause stays the last event
  }
  SetOutputs(starting, true);
}

// A module loaded above its rating reports overload; far above it, it trips and its
// share goes to the others (which may trip in turn; then the bypass takes the load).
void SimPhaseSystem::CheckOverload(const std::vector<SimUnit*>& modules) {
  // Trips are collected first and carried out afterwards, so all modules are judged by the same
  // load distribution.
  std::vector<SimUnit*> tripping;
  for (SimUnit* module : modules) {
    const SimInverterReadings& r = module->inverter;
    // A pinned load reading is not judged, so it neither raises nor clears the overload fault and
    // trips nothing.
    if (module->Pinned(r.loadPercent)) continue;
    if (r.outputConnected && r.loadPercent > kOverloadPercent && !module->HasFault(kFaultOverload)) {
      module->SetFault(kFaultOverload, true);
      // Marks the fault as raised by this check, so that the branch below does not clear an
      // overload fault set from elsewhere.
      module->overloadedByDemand = true;
    } else if (module->overloadedByDemand && (!r.outputConnected || r.loadPercent <= kRatedPercent)) {
      module->SetFault(kFaultOverload, false);
      module->overloadedByDemand = false;
    }
    // With four modules a demand of 130 % gives 11555 VA each, 115 %, which is reported but
    // carried. At 150 % it is 13333 VA, 133 %, and they trip.
    if (r.outputConnected && r.loadPercent > kTripPercent) tripping.push_back(module);
  }
  for (SimUnit* module : tripping) {
    // The first trip settles the system again, and the nested check may already have disconnected
    // modules further down this list.
    if (!module->inverter.outputConnected) continue;
    module->RecordEvent(kEventTripped);
    SetOutput(*module, false);
  }
}

void SimPhaseSystem::StepModule(SimUnit& module, double shareW, bool randomly) {
  SimInverterReadings& r = module.inverter;
  if (clock_.NowMs() >= module.buttonUntilMs) r.onButton = r.offButton = false;
  const bool carrying = r.outputConnected && module.address() != 0;
  // For a small share the jitter could go below zero, hence the lower bound. The off-bus module
  // and disconnected ones deliver nothing.
  const int watts = carrying ? std::max(0, static_cast<int>(shareW) + Jitter(60, randomly)) : 0;
  const int voltAmperes = carrying ? watts * 10 / 9 + Jitter(20, randomly) : 0;
  module.Drift(r.outputVoltageV, 230 + Jitter(1, randomly));
  module.Drift(r.activePowerW, watts);
  module.Drift(r.apparentPowerVA, std::max(0, voltAmperes));
  // The readings are chained, each taking the stored value of the one before, so that they agree
  // with each other. A share of 3600 W gives 4000 VA, 40 % and, at 230 V, 173 tenths of an ampere.
  module.Drift(r.loadPercent, r.apparentPowerVA * 100 / kModuleRatedVA);
  module.Drift(r.outputCurrentTenthsA, r.outputVoltageV > 0 ? r.apparentPowerVA * 10 / r.outputVoltageV : 0);
  r.synchronised = mainsPresent_;
  // Without mains to follow, the modules run at their own 50.0 Hz.
  module.Drift(r.outputFrequencyTenthsHz, mainsPresent_ ? mainsFrequencyTenthsHz_ : 500);
  // Every module measures the one bus a little differently.
  module.Drift(r.inputVoltageTenthsV, busTenthsV() + Jitter(2, randomly));
  // The factor 103 adds 3 % for conversion losses, and the final division by 10 allows for the
  // voltage being in tenths: 3600 W at 48.0 V draws 77 A.
  module.Drift(r.inputCurrentA, r.inputVoltageTenthsV > 0 ? r.activePowerW * 103 / r.inputVoltageTenthsV / 10 : 0);
  // Semiconductor temperatures follow the load with a lag.
  const int target = module.HasFault(kFaultOverheating) ? kOverheatedK : kAmbientK + 2 + r.loadPercent * 30 / 100;
  // Covers a quarter of the gap plus one kelvin per step. Integer division alone would stop up to
  // 3 K short; with the extra kelvin the value reaches its target without passing it. From 300
  // towards 312 the next value is 304.
  const int t1 = r.temperature1K + (target - r.temperature1K) / 4 + (target > r.temperature1K ? 1 : target < r.temperature1K ? -1 : 0);
  module.Drift(r.temperature1K, t1 + Jitter(1, randomly));
  module.Drift(r.temperature2K, r.temperature1K + 3 + Jitter(1, randomly));
}

void SimPhaseSystem::StepBypass(bool randomly) {
  SimUnit* unit = Find(kBypassAddress);
  if (unit == nullptr) return;
  SimBypassReadings& r = unit->bypass;
  int voltage = 0;
  int frequency = 0;
  int watts = 0;
  int voltAmperes = 0;
  int carrying = 0;
  for (SimUnit* module : Modules()) {
    if (!module->inverter.outputConnected) continue;
    ++carrying;
    voltage += module->inverter.outputVoltageV;
    frequency += module->inverter.outputFrequencyTenthsHz;
    watts += module->inverter.activePowerW;
    voltAmperes += module->inverter.apparentPowerVA;
  }
  // The inverter side shows the average of the carrying modules, while their powers are added up.
  // Zero carriers must be caught before the division.
  unit->Drift(r.inverterVoltageV, carrying > 0 ? voltage / carrying : 0);
  unit->Drift(r.inverterFrequencyTenthsHz, carrying > 0 ? frequency / carrying : 0);
  unit->Drift(r.mainsVoltageV, mainsPresent_ ? 230 + Jitter(2, randomly) : 0);
  unit->Drift(r.mainsFrequencyTenthsHz, mainsPresent_ ? mainsFrequencyTenthsHz_ : 0);
  r.synchronised = mainsPresent_ && carrying > 0;
  // On mains the modules deliver nothing, so the power comes from the demand itself. In position 2
  // the sums collected above stand.
  if (r.switchState == 1) {
    watts = static_cast<int>(demandW_);
    voltAmperes = watts * 10 / 9;
  } else if (r.switchState == 0) {
    watts = 0;
    voltAmperes = 0;
  }
  const int output = r.switchState == 2 ? r.inverterVoltageV : (r.switchState == 1 ? r.mainsVoltageV : 0);
  unit->Drift(r.outputVoltageV, output);
  unit->Drift(r.outputCurrentA, output > 0 ? voltAmperes / output : 0);
  // Watts divided by 100 are tenths of a kilowatt: 10800 W reads as 108.
  unit->Drift(r.outputPowerTenthsKW, watts / 100);
  unit->Drift(r.apparentPowerTenthsKVA, voltAmperes / 100);
  // Six kelvin above ambient plus one for each full 4000 VA: 12000 VA gives 298 + 9 = 307 K before
  // jitter. An overheating fault puts it at 348 K instead.
  const int heat = unit->HasFault(kFaultOverheating) ? kOverheatedK - kAmbientK : 6 + voltAmperes / 4000;
  unit->Drift(r.temperatureK, kAmbientK + heat + Jitter(1, randomly));
  uint8_t causes = 0;
  if (carrying == 0) causes |= 0x80;  // inverter voltage
  if (!mainsPresent_) causes |= 0x08 | 0x01;  // mains voltage, mains synchronisation
  else if (mainsDistorted_) causes |= 0x04;   // mains waveform
  r.alarmCauses = causes;
}

}  // namespace kestrava::sim
