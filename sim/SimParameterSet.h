#pragma once
// The parameter memory of one unit: current values, allowed ranges and factory values of
// the parameters it holds (SimParamCatalogue gives them), answering the read, read
// defaults and set commands addressed to the unit.
//
// Two numberings, each with its own commands:
//   inverter/system numbering  read 0x3C  defaults 0x6C  set 0x40  indexes 0 .. 27
//   bypass numbering           read 0x3D  defaults 0x6D  set 0x41  indexes 0 .. 20
// Which indexes a unit holds follows its kind:
//   Inverter      inverter 0 .. 22
//   OffBusModule  inverter 0 .. 22 and system 23 .. 27 (it stands alone)
//   Bypass        bypass 0 .. 20 and system 23 .. 27
//   System        system 23 .. 27; a set of 0 .. 23 is also handed on to every member set
//                 that holds the index (the modules, the bypass), which store and log it
// Indexes 24 .. 27 are the words of the system's password (SimPassword): reads report
// them as 0 (the password never leaves the system), sets store them in the password.
//
// Replies (source: the unit's address):
//   read / defaults  0x3E  records of 7 bytes: index, value, min, max (16-bit big-endian),
//                          from the first held index at or above the one asked for
//                    0x3F  index: no parameter at this index or above
//   set              0x42  index, value     stored (value echoed)
//                    0x43  index            the parameter memory failed to store it
//                    0x44  index            refused: out of range, not held, or the unit refuses sets
//                    0x45  (no payload)     the password block (bytes 5..12) was refused
// An accepted set logs "parameter changed" (0xA9 module, 0xAB bypass, 0xA8 system index;
// index and old value, for the password words the index alone); a value out of range
// logs 0xB7 with the index, a refused password 0xBF, a store failure fault 0x09.
//
// Not thread-safe: used under the simulator's lock. The password and the log must
// outlive the set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/SimHandler.h"
#include "sim/SimParamCatalogue.h"

namespace kestrava::sim {

class SimEventLog;
class SimPassword;

enum class SimParameterSetKind { Inverter, OffBusModule, Bypass, System };

struct SimParameterSetOptions {
  SimParameterSetKind kind = SimParameterSetKind::Inverter;
  uint8_t unitAddress = 0x01;
  // Older firmware: the unit has no parameter at this index or above in the inverter
  // numbering (reads end there with 0x3F); -1: all it should hold.
  int missingFrom = -1;
  uint16_t systemNumber = 1;   // start value of index 23
  size_t recordsPerReply = 8;  // records of one 0x3E reply (1 .. 35)
  SimEventLog* log = nullptr;  // may be null: nothing is logged
};

class SimParameterSet final : public SimHandler {
 public:
  // Every held parameter starts at the value the site was commissioned with.
  SimParameterSet(const SimParameterSetOptions& options, SimPassword& password);

  // Answers 0x3C/0x3D, 0x6C/0x6D and 0x40/0x41 for the indexes this kind holds; true for
  // a malformed request of those commands too (it is dropped without a reply).
  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

  // The sets (other than this one) that a set at the system also goes to. Called for
  // every set request; the sets it returns must be valid during the call.
  void SetMembers(std::function<std::vector<SimParameterSet*>()> members);

  bool Holds(SimParamNumbering numbering, uint8_t index) const;
  // Current value (password words: the stored word); 0 for an index not held.
  uint16_t Value(SimParamNumbering numbering, uint8_t index) const;
  // Stores `value` as the unit's own controls would: no password, range checked, logged.
  // False when the index is not held or the value is out of range.
  bool Store(SimParamNumbering numbering, uint8_t index, uint16_t value);

  // A failing parameter memory answers every set with 0x43 (and the status reports it).
  void SetStoreFault(bool failing) { storeFault_ = failing; }
  bool StoreFault() const { return storeFault_; }
  // A unit whose firmware refuses every value (within range or not) with 0x44.
  void SetRefuseSets(bool refusing) { refuseSets_ = refusing; }

 private:
  struct Slot {
    SimParamNumbering numbering;
    uint8_t index;
    uint16_t value;
  };
  Slot* Find(SimParamNumbering numbering, uint8_t index);
  const Slot* Find(SimParamNumbering numbering, uint8_t index) const;
  void AnswerRead(const SimRequest& request, SimParamNumbering numbering, bool defaults,
                  std::vector<SimFrame>& replies) const;
  void AnswerSet(const SimRequest& request, SimParamNumbering numbering, std::vector<SimFrame>& replies);
  uint8_t Apply(SimParamNumbering numbering, uint8_t index, uint16_t value);
  static bool InRange(SimParamNumbering numbering, uint8_t index, uint16_t value);
  void Put(SimParamNumbering numbering, uint8_t index, uint16_t value);
  void LogChange(SimParamNumbering numbering, uint8_t index, uint16_t oldValue);
  void LogEvent(const std::vector<uint8_t>& data);

  SimParameterSetOptions options_;
  SimPassword& password_;
  std::vector<Slot> slots_;
  std::function<std::vector<SimParameterSet*>()> members_;
  bool storeFault_ = false;
  bool refuseSets_ = false;
};

}  // namespace kestrava::sim
