#pragma once
// The bounded history of full poll cycles: for each recorded cycle its wall-clock time,
// and for each unit that has ever answered, each quantity's value or a gap. Oldest cycles
// are dropped once Capacity() cycles are held. UI thread only (written by the recorder
// as a cycle completes, read by windows on the same thread).
//
// Layout: one ring of cycle times (8 bytes a cycle) and, per unit, one ring per quantity
// the unit has reported, of the reply's own 16-bit integers (kTrendGap for a gap), all
// indexed alike. A unit's rings are allocated when it first reports a value, and grow
// with the history up to Capacity(). So a cycle costs 8 bytes plus 2 bytes per quantity
// and unit: 20 bytes for an inverter module (10 quantities), 18 for the bypass (9).
// 24 hours at one cycle a second for 22 units: 86400 x (8 + 22 x 20) = 38 707 200 bytes
// at most (about 37 MiB), which MemoryBytesWhenFull() states.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "monitor/CycleReport.h"
#include "trend/TrendQuantity.h"

namespace kestrava {

class TrendHistory {
 public:
  static constexpr size_t kDefaultCapacity = 86400;  // 24 hours at one cycle a second

  // `capacityCycles` of 0 is taken as 1.
  explicit TrendHistory(size_t capacityCycles = kDefaultCapacity);
  ~TrendHistory();
  TrendHistory(const TrendHistory&) = delete;
  TrendHistory& operator=(const TrendHistory&) = delete;

  size_t Capacity() const { return capacity_; }
  size_t Size() const { return size_; }  // cycles held, <= Capacity()
  // index 0 = oldest held; ms since the Unix epoch (UTC). Never less than the time before;
  // 0 past the end.
  int64_t TimeAt(size_t index) const;
  // Units 0 .. 24 that have at least one sample held or ever recorded, ascending.
  std::vector<int> Units() const;
  // The value of `quantity` of `unit` in cycle `index`, in its physical unit, or nullopt for
  // a gap (the unit did not answer in that cycle, had not yet appeared, or does not carry it).
  std::optional<double> ValueAt(int unit, TrendQuantity quantity, size_t index) const;
  // The reply's own integer for the same, kTrendGap for a gap.
  uint16_t RawAt(int unit, TrendQuantity quantity, size_t index) const;
  // The first index whose time is >= timeMs (Size() when none).
  size_t LowerBound(int64_t timeMs) const;
  // Changes every time a cycle is appended; a window redraws only when it changed.
  uint64_t Revision() const { return revision_; }

  // Appends one cycle at `timeMs` with the values each unit reported in it; a time
  // earlier than the newest held (a clock set back) is recorded as the newest held, so
  // times never decrease. When Capacity() cycles are held the oldest is dropped.
  void Append(int64_t timeMs, const TrendCycleValues& cycle);

  // Bytes the history holds now, and would hold when full with `units` units.
  size_t MemoryBytes() const;
  static size_t MemoryBytesWhenFull(size_t capacityCycles, size_t units);

 private:
  struct UnitRings {
    std::array<std::vector<uint16_t>, kTrendQuantityCount> rings;  // empty: never reported
  };
  // Where logical index `index` (0 oldest) lies in the rings.
  size_t Slot(size_t index) const;
  // Makes room for one more entry in a ring that has not yet reached Capacity().
  template <typename T>
  void Reserve(std::vector<T>& ring) const;
  // A ring of gaps as long as the cycle rings are now, for a quantity first reported.
  std::vector<uint16_t> NewRing() const;

  size_t capacity_;
  size_t size_ = 0;
  size_t oldest_ = 0;  // slot of index 0 once the rings are full
  uint64_t revision_ = 0;
  std::vector<int64_t> times_;
  std::array<std::unique_ptr<UnitRings>, CycleReport::kUnitCount> units_;
};

}  // namespace kestrava
