#pragma once
// The event log in one unit's memory, answering the log header (0x66) and log data (0x68)
// requests addressed to the unit.
//
// The log memory is a ring of bytes that fills downwards: a new entry is written just
// below the newest one and the head pointer (its first byte's address) moves down, so
// reading upwards from the head gives the entries newest first. Pointers are ring
// addresses 0 .. size-1 (never 0xFFFF). When the ring is full the oldest entries go,
// whole. Entry layout, header byte h = k << 5 | n:
//   k 0 .. 5   h, k bytes of interval since the previous entry (big-endian, 131072 us
//              ticks), n bytes of event data (code, details)
//   k 6        h, n bytes of event data: an entry written without a time (at power-up,
//              before the module's clock runs)
//   k 7        h alone: the log-cleared marker, the oldest entry after a clear
//
//   0x66 -> 0x67  head (2), age of the newest entry in ticks (5)
//   0x68 (8 bytes ignored, read pointer (2), stop pointer (2) or 0xFFFF)
//        -> 0x69  next read pointer (2), remaining bytes after this reply (2), entry bytes
//           0x6A  the same while the log memory reports a read error
//   A reply carries at most bytesPerReply entry bytes, cut anywhere, so an entry may
//   continue in the next reply. Reading ends at the stop pointer (the head of an earlier
//   read) or at the oldest entry; a read pointer outside the log gets remaining 0.
//
// Times come from the clock's monotonic milliseconds, counted in whole ticks, so that an
// entry's age and the intervals add up exactly. Not thread-safe: used under the
// simulator's lock; `clock` must outlive the log.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/SimHandler.h"
#include "sim/SimRandom.h"

namespace kestrava::sim {

class SimClock;

// What kind of unit keeps the log: it decides which events the history and the growth hold.
enum class SimLogUnitKind { Inverter, Bypass, ThreePhase };

struct SimEventLogOptions {
  SimLogUnitKind kind = SimLogUnitKind::Inverter;
  uint8_t unitAddress = 0x01;
  int capacityEntries = 1000;  // entries the log holds before the oldest go (8 .. 1700)
  // Entries written at construction: a history of the past days that begins with the
  // log-cleared marker of the commissioning, with parameter changes, fault start and end
  // pairs, events with details and now and then an entry without a time.
  int historyEntries = 60;
  // When not empty: the history's newest entry (code and details), written at the start,
  // so that the unit's last event and its log agree.
  std::vector<uint8_t> closingEvent;
  uint64_t seed = 1;        // this unit's own events
  uint64_t systemSeed = 1;  // events every unit of the same kind logs at the same moments
  // > 0: Tick adds an event about this often (random spacing). Most of these are plain
  // operational events; now and then one begins a fault or a state, and the next one the
  // growth adds ends it.
  int growthIntervalMs = 0;
  size_t bytesPerReply = 96;  // entry bytes in one 0x69 reply (1 .. 244)
  int moduleCount = 4;        // inverter modules of the system, as events report them
  // Called with the event code of every entry that Tick adds, so that the unit can make
  // it its last event and take on what it means (without appending it again).
  std::function<void(uint8_t code)> onGrown;
  // Asked before Tick adds an event that begins a fault or state (`code`): false when the
  // unit cannot take it now, and that moment passes without an event. Unset: always true.
  std::function<bool(uint8_t code)> mayBegin;
};

class SimEventLog final : public SimHandler {
 public:
  static constexpr int64_t kTickMicroseconds = 131072;
  static constexpr uint8_t kClearedMarker = 0xE0;

  SimEventLog(const SimClock& clock, const SimEventLogOptions& options);

  // Answers 0x66 and 0x68; true for a malformed request of those commands too (dropped).
  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

  // Appends a dated entry now: `code` followed by `details` (at most 30 bytes; more are cut).
  void Append(uint8_t code, const std::vector<uint8_t>& details = {});
  // Appends an entry without a time (k = 6).
  void AppendUndated(uint8_t code, const std::vector<uint8_t>& details = {});
  // Erases every entry and writes the log-cleared marker; the head moves.
  void Clear();
  // The head pointer the unit's status replies carry.
  uint16_t Head() const { return head_; }
  // Adds the events due up to the clock's present (only with growthIntervalMs > 0).
  void Tick();
  // The state the growth began was ended from outside: its end event is not logged.
  void ForgetPendingEnd() { pendingEnd_.clear(); }

  // While set, data replies come as 0x6A (their entries are still good).
  void SetMemoryError(bool failing) { memoryError_ = failing; }
  size_t EntryCount() const { return entries_.size(); }
  size_t RingSize() const { return ring_.size(); }

 private:
  struct Entry {
    uint16_t start;   // ring address of its header byte
    uint16_t length;
  };
  void Write(const std::vector<uint8_t>& bytes, int64_t tick);
  void AppendAt(int64_t tick, bool dated, const std::vector<uint8_t>& data);
  void BuildHistory(int count);
  void AddGrowthEvent(int64_t tick);
  void AnswerHeader(std::vector<SimFrame>& replies) const;
  void AnswerData(const SimRequest& request, std::vector<SimFrame>& replies) const;
  int64_t NowTick() const;

  const SimClock& clock_;
  SimEventLogOptions options_;
  SimRandom random_;
  std::vector<uint8_t> ring_;
  std::deque<Entry> entries_;  // newest first
  uint16_t head_ = 0;
  size_t used_ = 0;            // bytes of the entries kept
  int64_t lastTick_ = 0;       // time of the newest entry
  int64_t nextGrowthMs_ = -1;
  std::vector<uint8_t> pendingEnd_;  // the end of a fault the growth has begun
  bool memoryError_ = false;
};

}  // namespace kestrava::sim
