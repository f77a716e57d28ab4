/*
 * Answers parameter reads, defaults reads and sets for one unit out of a flat list of slots that
 * the constructor fills once from the catalogue. Handle sorts a request by command byte into
 * AnswerRead, which only looks at slots, or AnswerSet, which checks the password and lets Apply
 * pick the target sets and the reply code. Network sets through Apply and local ones through Store
 * both end in Put, the one place where a value changes and the change is logged. Password words
 * have slots like other parameters, but their contents live in the shared SimPassword, so each
 * path that touches a value tests for them first.
 */
#include "sim/SimParameterSet.h"

#include <algorithm>

#include "link/Frame.h"
#include "sim/SimEventLog.h"
#include "sim/SimPassword.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kReadInverter = 0x3C;
constexpr uint8_t kReadBypass = 0x3D;
constexpr uint8_t kSetInverter = 0x40;
constexpr uint8_t kSetBypass = 0x41;
constexpr uint8_t kDefaultsInverter = 0x6C;
constexpr uint8_t kDefaultsBypass = 0x6D;

// Apply returns kStored, kStoreFailed or kRefused, and AnswerSet sends that same byte as the
// reply's command.
constexpr uint8_t kValues = 0x3E;
constexpr uint8_t kNoSuchIndex = 0x3F;
constexpr uint8_t kStored = 0x42;
constexpr uint8_t kStoreFailed = 0x43;
constexpr uint8_t kRefused = 0x44;
constexpr uint8_t kPasswordRefused = 0x45;

// These codes travel as the first byte of the data given to LogEvent, the fault code in the same
// way as the events.
constexpr uint8_t kEventSystemParameter = 0xA8;    // "parameter updated"
constexpr uint8_t kEventModuleParameter = 0xA9;    // "module parameter changed"
constexpr uint8_t kEventBypassParameter = 0xAB;    // "bypass parameters updated"
constexpr uint8_t kEventParameterRefused = 0xB7;   // "parameter not accepted"
constexpr uint8_t kEventRemoteRefused = 0xBF;      // "remote command not accepted"
constexpr uint8_t kFaultParameterWrite = 0x09;     // fault: writing a parameter failed

// Splits the inverter numbering: up to here an index belongs to a module, above it to the system.
constexpr uint8_t kLastModuleIndex = 22;

bool IsPasswordWord(SimParamNumbering numbering, uint8_t index) {
  return numbering == SimParamNumbering::Inverter && index >= SimPassword::kFirstWordIndex &&
         index < SimPassword::kFirstWordIndex + SimPassword::kWordCount;
}

// Meaningful only where IsPasswordWord is true; index 25 gives word 1.
int WordOf(uint8_t index) { return index - SimPassword::kFirstWordIndex; }

}  // namespace

SimParameterSet::SimParameterSet(const SimParameterSetOptions& options, SimPassword& password)
    : options_(options), password_(password) {
  // At least one record, or a read could not return a held index; 35 records make 245 payload
  // bytes.
  options_.recordsPerReply = std::clamp<size_t>(options_.recordsPerReply, 1, 35);
  const bool module = options_.kind == SimParameterSetKind::Inverter || options_.kind == SimParameterSetKind::OffBusModule;
  const bool system = options_.kind != SimParameterSetKind::Inverter;
  for (int i = 0; i < kSimInverterIndexCount; ++i) {
    // Ends the whole inverter numbering, system indexes included: with missingFrom 20 an off-bus
    // module holds 0 .. 19 and none of 23 .. 27. The bypass numbering below is not cut.
    if (options_.missingFrom >= 0 && i >= options_.missingFrom) break;
    const bool held = i <= kLastModuleIndex ? module : system;
    if (!held) continue;
    const uint8_t index = static_cast<uint8_t>(i);
    uint16_t value = SimParamEntryFor(SimParamNumbering::Inverter, index)->site;
    if (index == kSimSystemNumberIndex) value = options_.systemNumber;
    // Slots are added in ascending index order within a numbering; AnswerRead relies on that.
    slots_.push_back({SimParamNumbering::Inverter, index, value});
  }
  if (options_.kind == SimParameterSetKind::Bypass) {
    for (int i = 0; i < kSimBypassIndexCount; ++i) {
      const uint8_t index = static_cast<uint8_t>(i);
      slots_.push_back({SimParamNumbering::Bypass, index, SimParamEntryFor(SimParamNumbering::Bypass, index)->site});
    }
  }
}

void SimParameterSet::SetMembers(std::function<std::vector<SimParameterSet*>()> members) { members_ = std::move(members); }

SimParameterSet::Slot* SimParameterSet::Find(SimParamNumbering numbering, uint8_t index) {
  for (Slot& slot : slots_) {
    if (slot.numbering == numbering && slot.index == index) return &slot;
  }
  return nullptr;
}

const SimParameterSet::Slot* SimParameterSet::Find(SimParamNumbering numbering, uint8_t index) const {
  return const_cast<SimParameterSet*>(this)->Find(numbering, index);
}

bool SimParameterSet::Holds(SimParamNumbering numbering, uint8_t index) const { return Find(numbering, index) != nullptr; }

// A stored 0 and an index not held look alike here; Holds tells them apart.
uint16_t SimParameterSet::Value(SimParamNumbering numbering, uint8_t index) const {
  const Slot* slot = Find(numbering, index);
  if (slot == nullptr) return 0;
  return IsPasswordWord(numbering, index) ? password_.Word(WordOf(index)) : slot->value;
}

bool SimParameterSet::Handle(const SimRequest& request, std::vector<SimFrame>& replies) {
  SimParamNumbering numbering;
  enum { Read, Defaults, Set } operation;
  switch (request.command) {
    case kReadInverter: numbering = SimParamNumbering::Inverter; operation = Read; break;
    case kReadBypass: numbering = SimParamNumbering::Bypass; operation = Read; break;
    case kDefaultsInverter: numbering = SimParamNumbering::Inverter; operation = Defaults; break;
    case kDefaultsBypass: numbering = SimParamNumbering::Bypass; operation = Defaults; break;
    case kSetInverter: numbering = SimParamNumbering::Inverter; operation = Set; break;
    case kSetBypass: numbering = SimParamNumbering::Bypass; operation = Set; break;
    default: return false;
  }
  // One held index is enough to take the command. A bypass unit therefore answers 0x3C too, from
  // index 23 on, while a System set returns false for 0x41 and never hands it to its members.
  const bool holdsNumbering = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.numbering == numbering; });
  if (!holdsNumbering) return false;
  if (operation == Set) {
    AnswerSet(request, numbering, replies);
  } else {
    AnswerRead(request, numbering, operation == Defaults, replies);
  }
  return true;
}

// Read and defaults requests: 8 zero bytes, then the first index wanted.
//   reply 0x3E   | index | value hi lo | min hi lo | max hi lo |  ... one record per held index
//   reply 0x3F   | index |               nothing held at or above it
void SimParameterSet::AnswerRead(const SimRequest& request, SimParamNumbering numbering, bool defaults,
                                 std::vector<SimFrame>& replies) const {
  // Eight leading bytes and the index are needed before payload()[8] may be read.
  if (request.payloadLength() < 9) return;
  const uint8_t first = request.payload()[8];
  std::vector<uint8_t> payload;
  for (const Slot& slot : slots_) {
    if (slot.numbering != numbering || slot.index < first) continue;
    // A full reply simply stops, and the reader goes on from the last index plus one. With 8
    // records per reply a module gives 0 .. 7, 8 .. 15 and 16 .. 22, then 0x3F for 23.
    if (payload.size() / 7 >= options_.recordsPerReply) break;
    const SimParamEntry& entry = *SimParamEntryFor(numbering, slot.index);
    uint16_t value = defaults ? entry.factory : slot.value;
    uint16_t max = entry.max;
    if (IsPasswordWord(numbering, slot.index)) {
      value = 0;  // the password never leaves the system
      max = SimPassword::WordLimit(WordOf(slot.index));
    }
    const uint16_t fields[3] = {value, entry.min, max};
    payload.push_back(slot.index);
    for (uint16_t field : fields) {
      payload.push_back(static_cast<uint8_t>(field >> 8));
      payload.push_back(static_cast<uint8_t>(field));
    }
  }
  if (payload.empty()) {
    replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, kNoSuchIndex, {first}));
  } else {
    replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, kValues, payload));
  }
}

// Set requests: password block (8), index, value hi lo.
//   reply 0x42 | index | value hi lo |   0x43 | index |   0x44 | index |   0x45 (nothing)
void SimParameterSet::AnswerSet(const SimRequest& request, SimParamNumbering numbering, std::vector<SimFrame>& replies) {
  if (request.payloadLength() < 11) return;
  const uint8_t* payload = request.payload();
  const uint8_t index = payload[8];
  // High byte first: 0x01 0xF4 is 500.
  const uint16_t value = static_cast<uint16_t>(payload[9] << 8 | payload[10]);
  // Checked before index and value, so a wrong password gets 0x45 even for an index the unit does
  // not hold.
  if (!password_.Accepts(payload)) {
    LogEvent({kEventRemoteRefused});
    replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, kPasswordRefused, {}));
    return;
  }
  const uint8_t code = Apply(numbering, index, value);
  if (code == kStored) {
    replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, kStored,
                                {index, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}));
  } else {
    replies.push_back(MakeFrame(kPcAddress, options_.unitAddress, code, {index}));
  }
}

// Stores `value` here and in every member that holds the index; the reply code.
uint8_t SimParameterSet::Apply(SimParamNumbering numbering, uint8_t index, uint16_t value) {
  std::vector<SimParameterSet*> targets;
  if (Holds(numbering, index)) targets.push_back(this);
  // Password words stay with this set; a bypass member holds those indexes too and would otherwise
  // write and log the same word again.
  if (members_ && !IsPasswordWord(numbering, index)) {
    for (SimParameterSet* member : members_()) {
      if (member != nullptr && member != this && member->Holds(numbering, index)) targets.push_back(member);
    }
  }
  if (targets.empty()) return kRefused;
  // One refusing target blocks the set for all of them, and each target logs the refusal. This is
  // decided before anything is written.
  const bool refused = std::any_of(targets.begin(), targets.end(), [](const SimParameterSet* t) { return t->refuseSets_; });
  if (refused || !InRange(numbering, index, value)) {
    for (SimParameterSet* target : targets) target->LogEvent({kEventParameterRefused, index});
    return kRefused;
  }
  uint8_t code = kStored;
  for (SimParameterSet* target : targets) {
    // A failing target does not stop the others: they keep the new value although the reply is
    // 0x43.
    if (target->storeFault_) {
      target->LogEvent({kFaultParameterWrite, index});
      code = kStoreFailed;
    } else {
      target->Put(numbering, index, value);
    }
  }
  return code;
}

// Changes this set alone, without members and regardless of refuseSets_. A store fault also gives
// false, and a failure here logs nothing.
bool SimParameterSet::Store(SimParamNumbering numbering, uint8_t index, uint16_t value) {
  if (!Holds(numbering, index) || storeFault_ || !InRange(numbering, index, value)) return false;
  Put(numbering, index, value);
  return true;
}

// The index must exist in the catalogue, since the entry is dereferenced unchecked; callers make
// sure by testing Holds first. Both limits are allowed: inverter index 8 takes 200 and 240 but not
// 241.
bool SimParameterSet::InRange(SimParamNumbering numbering, uint8_t index, uint16_t value) {
  const SimParamEntry& entry = *SimParamEntryFor(numbering, index);
  const uint16_t max = IsPasswordWord(numbering, index) ? SimPassword::WordLimit(WordOf(index)) : entry.max;
  return value >= entry.min && value <= max;
}

void SimParameterSet::Put(SimParamNumbering numbering, uint8_t index, uint16_t value) {
  // Read before the write, because the log entry carries the old value. The index must be held, or
  // Find below returns null.
  const uint16_t old = Value(numbering, index);
  if (IsPasswordWord(numbering, index)) {
    password_.SetWord(WordOf(index), value);
  } else {
    Find(numbering, index)->value = value;
  }
  // Setting the value already stored still succeeds but leaves no log entry.
  if (old != value) LogChange(numbering, index, old);
}

// Event data of a change: code, index, old value hi lo; a password word logs no value.
void SimParameterSet::LogChange(SimParamNumbering numbering, uint8_t index, uint16_t oldValue) {
  if (IsPasswordWord(numbering, index)) {
    LogEvent({kEventSystemParameter, index});
    return;
  }
  uint8_t code = kEventModuleParameter;
  if (numbering == SimParamNumbering::Bypass) {
    code = kEventBypassParameter;
  } else if (index == kSimSystemNumberIndex) {
    code = kEventSystemParameter;
  }
  // Changing inverter index 8 from 230 to 235 logs 0xA9 with the data 08 00 E6.
  LogEvent({code, index, static_cast<uint8_t>(oldValue >> 8), static_cast<uint8_t>(oldValue)});
}

void SimParameterSet::LogEvent(const std::vector<uint8_t>& data) {
  // The empty check protects data[0] and begin() + 1 below.
  if (options_.log == nullptr || data.empty()) return;
  options_.log->Append(data[0], std::vector<uint8_t>(data.begin() + 1, data.end()));
}

}  // namespace kestrava::sim
