#include "sim/SimSystem.h"

#include <cstdio>

#include "link/Frame.h"
#include "sim/SimClock.h"
#include "sim/SimEventLog.h"
#include "sim/SimLoader.h"
#include "sim/SimParameterSet.h"
#include "sim/SimModuleCommands.h"
#include "sim/SimPassword.h"
#include "sim/SimPhaseSystem.h"
#include "sim/SimStatusHandler.h"

namespace kestrava::sim {

namespace {

// Command byte of the reply sent when no handler of the unit takes the request.
constexpr uint8_t kNotSupported = 0x00;
constexpr uint8_t kLastModuleAddress = 0x14;
constexpr uint8_t kFirstSpecialAddress = 0xFA;  // bypass, update, test, probe, PC, system
// Coarse bounds for shifted destinations. Shifted unit addresses fall on 0x2A .. 0x44 in phase 1,
// 0x5A .. 0x74 in phase 2 and 0x8A .. 0xA4 in phase 3; the gaps between them match no unit.
constexpr uint8_t kShiftedLow = 0x24;
constexpr uint8_t kShiftedHigh = 0xAA;
constexpr unsigned kPhaseStride = 48;

// Unit addresses form two blocks, 0x00 .. 0x14 and 0xFA .. 0xFF. The controller's own address lies
// outside both, so Handle tests for it separately.
bool IsUnshiftedUnitAddress(uint8_t address) { return address <= kLastModuleAddress || address >= kFirstSpecialAddress; }

const char* PresenceName(SimPresence presence) {
  switch (presence) {
    case SimPresence::Present: return "present";
    case SimPresence::Silent: return "silent";
    case SimPresence::Absent: return "absent";
  }
  return "?";
}

}  // namespace

SimSystem::SimSystem(const SimOptions& options, const SimClock& clock)
    : clock_(clock), threePhase_(options.threePhase), random_(options.seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The index is the phase number, so slots without a power system stay null: 1 .. 3 without a
  // controller, 0 with one. Loops over phases_ must skip them.
  phases_.resize(4);
  if (!threePhase_) {
    phases_[0] = std::make_unique<SimPhaseSystem>(0, options, clock_, random_);
    return;
  }
  for (uint8_t phase = 1; phase <= 3; ++phase) {
    phases_[phase] = std::make_unique<SimPhaseSystem>(phase, options, clock_, random_);
  }
  controller_ = std::make_unique<SimUnit>(SimUnitKind::ThreePhase, kThreePhaseAddress, 0);
  SimUnit& unit = *controller_;
  unit.identification = "3PC 3x230V SN 2411-0042";
  unit.firmwareRevision = 1;
  unit.firmwareText = "3PC 1.01 build 713";
  unit.makerText = "Dornvale, assembled 2024 week 11, final test 212";
  unit.settingText = "three phases L1 L2 L3, 400 V 50 Hz";
  unit.electricalText = " 3 x 230 V 50 Hz, 3 x 200 A";
  unit.extensions = {0, 1};
  unit.diagnostics = {0, 3, 0};
  unit.supportsRunningTime = false;
  // Pretends a start five days (432,000,000 ms) ago; the value is negative when the clock's count
  // is still below that.
  unit.startedAtMs = clock_.NowMs() - 5LL * 24 * 3600000;
  unit.lastEvent = 0x96;
  unit.AddHandler(std::make_unique<SimStatusHandler>(unit, nullptr, clock_));
  unit.AddHandler(std::make_unique<SimModuleCommands>(unit, nullptr, clock_));
  SimEventLogOptions log;
  log.kind = SimLogUnitKind::ThreePhase;
  log.unitAddress = kThreePhaseAddress;
  log.capacityEntries = options.logCapacity;
  log.historyEntries = options.logEntries;
  log.closingEvent = {unit.lastEvent};
  // The two seeds differ only in the added offset, so one options.seed reproduces both while
  // keeping them apart.
  log.seed = options.seed * 7919 + kThreePhaseAddress;
  log.systemSeed = options.seed * 7919 + 4;
  log.growthIntervalMs = options.eventIntervalMs;
  log.moduleCount = options.modules;
  // Keeps the unit's last event in step with codes the log reports here, which do not come through
  // RecordEvent. The captured reference stays valid because the unit lives on the heap and owns
  // the log.
  log.onGrown = [&unit](uint8_t code) { unit.lastEvent = code; };
  auto eventLog = std::make_unique<SimEventLog>(clock_, log);
  // The plain pointer must be taken before the move below, which leaves the local unique_ptr null.
  unit.eventLog = eventLog.get();
  unit.AddHandler(std::move(eventLog));
}

// Defined here because the header only forward-declares SimPhaseSystem, and destroying the
// unique_ptrs in phases_ needs the complete type.
SimSystem::~SimSystem() = default;

bool SimSystem::Handle(const uint8_t* frame, size_t length, std::vector<SimFrame>& replies) {
  if (length < kMinFrameLength) return false;
  const uint8_t destination = frame[2];
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = nullptr;
  uint8_t phase = 0;
  uint8_t address = destination;
  if (destination == kThreePhaseAddress) {
    unit = controller_.get();
  } else if (!threePhase_) {
    unit = IsUnshiftedUnitAddress(destination) ? phases_[0]->Find(destination) : nullptr;
  } else if (destination >= kShiftedLow && destination <= kShiftedHigh) {
    // Undo the shift: exactly one phase maps the byte back onto a unit address.
    for (uint8_t p = 1; p <= 3 && unit == nullptr; ++p) {
      const auto candidate = static_cast<uint8_t>(destination - kPhaseStride * p);
      if (IsUnshiftedUnitAddress(candidate) && ShiftDestination(candidate, p) == destination) {
        phase = p;
        address = candidate;
        unit = phases_[p]->Find(candidate);
      }
    }
  }
  if (unit == nullptr) return false;
  if (unit->presence != SimPresence::Present) return true;
  if (unit != controller_.get() && phases_[phase]->silent()) return true;
  if (unit != controller_.get() && unit->kind() == SimUnitKind::Inverter && unit->address() != 0 &&
      phases_[phase]->loaderModule() == unit->address())
    return true;  // the module answers at the update address while it is in its loader

  SimRequest request;
  request.frame = frame;
  request.length = length;
  request.unit = address;
  request.phase = phase;
  request.command = frame[4];
  const size_t first = replies.size();
  if (!unit->Dispatch(request, replies)) replies.push_back(MakeFrame(kPcAddress, address, kNotSupported, {}));
  if (phase != 0) {
    // The controller passes the phase's replies on with their source shifted.
    for (size_t i = first; i < replies.size(); ++i) {
      SimFrame& reply = replies[i];
      if (reply.size() < kMinFrameLength) continue;
      reply[3] = ShiftDestination(reply[3], phase);
      WriteFrameCrc(reply.data());
    }
  }
  return true;
}

void SimSystem::Advance() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read once so that all phases advance to the same instant.
  const int64_t now = clock_.NowMs();
  for (auto& phase : phases_) {
    if (phase) phase->Advance(now);
  }
  if (controller_ && controller_->eventLog != nullptr) controller_->eventLog->Tick();
}

// Null both for a phase number out of range and for an empty slot. The caller must hold mutex_ and
// may use the result only while it does.
SimPhaseSystem* SimSystem::PhaseLocked(uint8_t phase) {
  return phase < phases_.size() ? phases_[phase].get() : nullptr;
}

// The controller is found by address alone, whatever phase is given; without a controller the
// result is null. The caller must hold mutex_.
SimUnit* SimSystem::UnitLocked(SimUnitRef unit) {
  if (unit.address == kThreePhaseAddress) return controller_.get();
  SimPhaseSystem* power = PhaseLocked(unit.phase);
  return power != nullptr ? power->Find(unit.address) : nullptr;
}

namespace {

// The address appears in decimal: 0xFA reads as 250.
std::string NoUnit(SimUnitRef unit) {
  return "no unit at address " + std::to_string(unit.address) + " in phase " + std::to_string(unit.phase);
}

}  // namespace

std::string SimSystem::SetPresence(SimUnitRef ref, SimPresence presence) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  if (unit->kind() == SimUnitKind::System) {
    if (presence == SimPresence::Absent) return "the whole system can be silent or present, not absent";
    PhaseLocked(ref.phase)->SetSilent(presence == SimPresence::Silent);
    return {};
  }
  if (unit->kind() == SimUnitKind::Loader) return "the update address follows the modules; name a module";
  if (unit->presence == presence) return {};
  const bool wasAbsent = unit->presence == SimPresence::Absent;
  unit->presence = presence;
  SimPhaseSystem* power = PhaseLocked(ref.phase);
  if (unit->kind() == SimUnitKind::Inverter && power != nullptr) {
    if (presence == SimPresence::Absent) {
      unit->RecordEvent(0x80);  // out of the system
      power->SetOutput(*unit, false);
    } else if (wasAbsent) {
      unit->RecordEvent(0x96);  // ready again
    }
    power->Settle();
  }
  return {};
}

std::string SimSystem::PutInLoader(SimUnitRef module) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPhaseSystem* power = PhaseLocked(module.phase);
  if (power == nullptr) return "no power system in phase " + std::to_string(module.phase);
  if (module.address < 1 || module.address > kLastModuleAddress) return "only modules 1 .. 20 have a loader";
  // A phase has room for one module in its loader at a time; address 0 from loaderModule() means
  // that the place is free.
  if (power->loaderModule() != 0) return "module " + std::to_string(power->loaderModule()) + " is already in its loader";
  if (!power->PutInLoader(module.address)) return NoUnit(module);
  return {};
}

std::string SimSystem::ReturnFromLoader(uint8_t phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPhaseSystem* power = PhaseLocked(phase);
  if (power == nullptr) return "no power system in phase " + std::to_string(phase);
  if (power->loaderModule() == 0) return "no module is in its loader";
  power->ReturnFromLoader();
  return {};
}

std::string SimSystem::AddEvent(SimUnitRef ref, uint8_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  // RecordEvent accepts a unit without a log but would then still change its last event, so the
  // refusal has to come first.
  if (unit->eventLog == nullptr) return "this unit keeps no event log";
  unit->RecordEvent(code);
  return {};
}

std::string SimSystem::SetFault(SimUnitRef ref, int number, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  // SimUnit::SetFault ignores numbers outside this range silently; checking here gives the user an
  // error text.
  if (number < 0 || number > 63) return "fault numbers run from 0 to 63";
  if (unit->kind() == SimUnitKind::System || unit->kind() == SimUnitKind::Loader || unit->kind() == SimUnitKind::Test)
    return "this unit reports no faults";
  SimPhaseSystem* power = PhaseLocked(ref.phase);
  // A reference to the controller may carry a valid phase, so power can be non-null for it. The
  // second test keeps a unit that belongs to no phase away from ApplyFault.
  if (power != nullptr && unit != controller_.get()) power->ApplyFault(*unit, number, on);
  else unit->SetFault(number, on);
  return {};
}

std::string SimSystem::SetPassword(const std::string& text) {
  SimPasswordBlock check{};
  // Pack serves only as a check here, and its scratch block is wiped right after. Since this
  // happens before any phase is changed, a rejected text leaves every password as it was.
  const bool valid = text.empty() || SimPassword::Pack(text, check);
  check.fill(0);
  if (!valid) return "a password has 1 to 10 characters: digits, Latin letters, '_' and '-'";
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& phase : phases_) {
    if (phase) phase->password().SetText(text);
  }
  return {};
}

std::string SimSystem::SetOutput(SimUnitRef ref, bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  SimPhaseSystem* power = PhaseLocked(ref.phase);
  if (unit == nullptr || power == nullptr) return NoUnit(ref);
  if (unit->kind() != SimUnitKind::Inverter) return "only inverter modules have an output";
  // Only connecting is refused for address 0; disconnecting goes through.
  if (connected && unit->address() == 0) return "the module off the control bus cannot connect its output";
  // Comes before SetOutput so that the command takes precedence over an outage the module began
  // itself; see selfOutageEnd in SimUnit.h.
  power->TakeOverOutput(*unit);
  power->SetOutput(*unit, connected);
  return {};
}

std::string SimSystem::PressButton(SimUnitRef ref, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  SimPhaseSystem* power = PhaseLocked(ref.phase);
  if (unit == nullptr || power == nullptr) return NoUnit(ref);
  if (unit->kind() != SimUnitKind::Inverter) return "only inverter modules have buttons";
  power->PressButton(*unit, on);
  return {};
}

std::string SimSystem::SetMains(uint8_t phase, bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPhaseSystem* power = PhaseLocked(phase);
  if (power == nullptr) return "no power system in phase " + std::to_string(phase);
  power->SetMains(present);
  return {};
}

std::string SimSystem::SetDemand(uint8_t phase, int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPhaseSystem* power = PhaseLocked(phase);
  if (power == nullptr) return "no power system in phase " + std::to_string(phase);
  if (percent > 200) return "the demand is 0 .. 200 % of the modules' rating";
  // Any negative percentage releases the demand, not just -1; 0 is a real demand of nothing.
  if (percent < 0) power->ReleaseDemand();
  else power->SetDemandPercent(percent);
  return {};
}

std::string SimSystem::SetReading(SimUnitRef ref, const std::string& name, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  uint32_t bit = 0;
  // The pointer leads into the unit itself, so the write below changes the live reading, and `bit`
  // marks the same reading as pinned. For "load", the fourth name in its table, the bit is 0x08.
  int* reading = unit->FindReading(name, bit);
  if (reading == nullptr) {
    const std::string names = SimUnit::ReadingNames(unit->kind());
    return names.empty() ? "this unit has no readings" : "unknown reading '" + name + "'; known: " + names;
  }
  if (value < 0 || value > 0xFFFF) return "a reading is 0 .. 65535";
  *reading = value;
  unit->pinnedReadings |= bit;
  return {};
}

std::string SimSystem::ReleaseReading(SimUnitRef ref, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  uint32_t bit = 0;
  if (unit->FindReading(name, bit) == nullptr) return "unknown reading '" + name + "'";
  unit->pinnedReadings &= ~bit;
  // Settles at once instead of leaving the power system until the next Advance. Releasing a
  // reading that was not pinned is no error.
  if (SimPhaseSystem* power = PhaseLocked(ref.phase)) power->Settle();
  return {};
}

std::string SimSystem::Describe(SimUnitRef ref, std::string& description) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  // snprintf cuts a longer line off at 255 characters. `description` is assigned only on success,
  // so a failed call leaves the caller's text alone.
  char text[256];
  if (unit->kind() == SimUnitKind::Inverter) {
    const SimInverterReadings& r = unit->inverter;
    // The input voltage is stored in tenths and printed with integer arithmetic: 2297 becomes
    // 229.7. The cast of the faults matches %llX whatever type uint64_t is on the platform.
    std::snprintf(text, sizeof text,
                  "%s, output %s, event 0x%02X, faults 0x%016llX, %d W, %d VA, load %d %%, in %d.%d V, %d K/%d K",
                  PresenceName(unit->presence), r.outputConnected ? "connected" : "disconnected", unit->lastEvent,
                  static_cast<unsigned long long>(unit->faults), r.activePowerW, r.apparentPowerVA, r.loadPercent,
                  r.inputVoltageTenthsV / 10, r.inputVoltageTenthsV % 10, r.temperature1K, r.temperature2K);
  } else if (unit->kind() == SimUnitKind::Bypass) {
    const SimBypassReadings& r = unit->bypass;
    std::snprintf(text, sizeof text, "%s, switch %d, event 0x%02X, faults 0x%016llX, mains %d V, output %d V %d A",
                  PresenceName(unit->presence), r.switchState, unit->lastEvent,
                  static_cast<unsigned long long>(unit->faults), r.mainsVoltageV, r.outputVoltageV, r.outputCurrentA);
  } else {
    std::snprintf(text, sizeof text, "%s, event 0x%02X, faults 0x%016llX", PresenceName(unit->presence),
                  unit->lastEvent, static_cast<unsigned long long>(unit->faults));
  }
  description = text;
  return {};
}

std::string SimSystem::ClearLog(SimUnitRef ref) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  if (unit->eventLog == nullptr) return "this unit keeps no event log";
  unit->eventLog->Clear();
  return {};
}

std::string SimSystem::SetLogMemoryError(SimUnitRef ref, bool failing) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  if (unit->eventLog == nullptr) return "this unit keeps no event log";
  unit->eventLog->SetMemoryError(failing);
  return {};
}

std::string SimSystem::SetStoreFault(SimUnitRef ref, bool failing) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  if (unit->parameters == nullptr) return "this unit keeps no parameters";
  unit->parameters->SetStoreFault(failing);
  return {};
}

std::string SimSystem::SetParameterRefusal(SimUnitRef ref, bool refusing) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimUnit* unit = UnitLocked(ref);
  if (unit == nullptr) return NoUnit(ref);
  if (unit->parameters == nullptr) return "this unit keeps no parameters";
  unit->parameters->SetRefuseSets(refusing);
  return {};
}

std::string SimSystem::InjectLoaderFault(uint8_t phase, SimLoaderFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  SimPhaseSystem* power = PhaseLocked(phase);
  // The loader hangs on the unit at the update address, not on the module being loaded, so a fault
  // can be injected before any module is in its loader.
  SimUnit* loader = power != nullptr ? power->Find(0xFB) : nullptr;
  if (loader == nullptr || loader->loader == nullptr) return "no power system in phase " + std::to_string(phase);
  loader->loader->InjectFault(fault);
  return {};
}

// The callback runs with the lock held and must not call another locking operation of this object,
// since std::mutex is not recursive. It must handle null and must not keep the pointer after it
// returns.
void SimSystem::Inspect(SimUnitRef unit, const std::function<void(const SimUnit*)>& inspect) {
  std::lock_guard<std::mutex> lock(mutex_);
  inspect(UnitLocked(unit));
}

// The same rules hold as for Inspect: no calls back into this object, null for a phase without a
// power system, and no use of the pointer afterwards.
void SimSystem::Modify(uint8_t phase, const std::function<void(SimPhaseSystem*)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(PhaseLocked(phase));
}

}  // namespace kestrava::sim
