#pragma once
// One resolution of the trend history: a ring of time buckets, each covering one period
// of ResolutionMs() (periods counted from the Unix epoch), holding for each unit and
// quantity the last value of the cycles that fell into it together with their lowest
// and highest, so that a spike shorter than the period stays visible. A bucket exists
// only for periods in which at least one cycle was recorded. Once Capacity() buckets are
// held the oldest is dropped. UI thread only.
//
// Layout: one ring of bucket times (8 bytes a bucket: the newest cycle's time) and, per
// unit, one ring per quantity the unit has reported, of TrendSample (6 bytes), all
// indexed alike. A unit's rings are allocated when it first reports a value and grow up
// to Capacity(). So a bucket costs 8 bytes plus 6 bytes per quantity and unit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "monitor/CycleReport.h"
#include "trend/TrendQuantity.h"

namespace kestrava {

// A unit's quantity over one bucket, in the reply's own integers: the last value of the
// bucket's cycles and the lowest and highest of them. All three are kTrendGap when the
// unit gave no value in any of the bucket's cycles.
struct TrendSample {
  uint16_t last = kTrendGap;
  uint16_t low = kTrendGap;
  uint16_t high = kTrendGap;

  bool IsGap() const { return last == kTrendGap; }
  // Takes one more cycle's value (kTrendGap: the unit gave none, nothing changes).
  void Add(uint16_t value);
};

class TrendBuckets {
 public:
  // `resolutionMs` and `capacity` of 0 are taken as 1.
  TrendBuckets(int64_t resolutionMs, size_t capacity);
  ~TrendBuckets();
  TrendBuckets(const TrendBuckets&) = delete;
  TrendBuckets& operator=(const TrendBuckets&) = delete;

  int64_t ResolutionMs() const { return resolutionMs_; }
  size_t Capacity() const { return capacity_; }
  size_t Size() const { return size_; }  // buckets held, <= Capacity()
  // index 0 = oldest held: the time of the newest cycle in the bucket, ms since the Unix
  // epoch; 0 past the end.
  int64_t TimeAt(size_t index) const;
  // The bucket's values of `quantity` of `unit`; a gap past the end or for a unit or
  // quantity never reported.
  TrendSample SampleAt(int unit, TrendQuantity quantity, size_t index) const;
  // The first index whose time is >= timeMs (Size() when none).
  size_t LowerBound(int64_t timeMs) const;
  // True when `unit` (0 .. 24) has ever reported a value here.
  bool HasUnit(int unit) const;

  // Adds one cycle at `timeMs`, which must not be earlier than the newest cycle added:
  // into the newest bucket while the cycle falls into its period, else into a new one.
  void Append(int64_t timeMs, const TrendCycleValues& cycle);

  // Bytes held now, and when full with `units` units.
  size_t MemoryBytes() const;
  static size_t MemoryBytesWhenFull(size_t capacity, size_t units);

 private:
  using Ring = std::vector<TrendSample>;
  struct UnitRings {
    std::array<Ring, kTrendQuantityCount> rings;  // empty: never reported
  };
  // Where logical index `index` (0 oldest) lies in the rings.
  size_t Slot(size_t index) const;
  // Makes room for one more entry in a ring that has not yet reached Capacity().
  template <typename T>
  void Reserve(std::vector<T>& ring) const;
  // Starts a bucket at `timeMs` and returns its slot: every ring gets a gap there.
  size_t StartBucket(int64_t timeMs);

  int64_t resolutionMs_;
  size_t capacity_;
  size_t size_ = 0;
  size_t oldest_ = 0;  // slot of index 0 once the rings are full
  size_t newest_ = 0;  // slot of the newest bucket while size_ > 0
  int64_t newestPeriod_ = 0;
  std::vector<int64_t> times_;
  std::array<std::unique_ptr<UnitRings>, CycleReport::kUnitCount> units_;
};

}  // namespace kestrava
