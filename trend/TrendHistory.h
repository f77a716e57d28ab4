#pragma once
// The trend history: for each unit that has ever answered, each quantity's values over at
// least the last 24 hours, whatever the poll rate. It is kept at two resolutions, each a
// ring of time buckets (TrendBuckets) holding per bucket the last value with the lowest
// and highest of the bucket's cycles: 7200 buckets of one second (the last two hours,
// or more where cycles are slower) and 24 hours of fifteen-second buckets. Readers see
// one sequence, oldest first: the coarse
// buckets older than everything the fine ones hold, then the fine ones. A chart of any
// span the trend window offers thus gets about one bucket per pixel column or more,
// and a spike of a single cycle still shows as a bucket's highest or lowest.
// UI thread only (written by the recorder as a cycle completes, read by windows on the
// same thread).
//
// Memory: 8 bytes per bucket plus 6 bytes per bucket, quantity and unit, for
// 7200 + 5761 buckets: 12961 x (8 + 22 x 10 x 6) = 17 212 208 bytes (about 16.4 MiB) at
// most for 22 units, which MemoryBytesWhenFull(22) states; it does not grow with the
// poll rate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trend/TrendBuckets.h"
#include "trend/TrendQuantity.h"

namespace kestrava {

class TrendHistory {
 public:
  static constexpr int64_t kFineResolutionMs = 1000;
  static constexpr size_t kFineBuckets = 2 * 3600;  // two hours
  static constexpr int64_t kCoarseResolutionMs = 15 * 1000;
  // 24 hours of whole buckets besides the newest, which is still filling.
  static constexpr size_t kCoarseBuckets = 24 * 3600 * 1000 / kCoarseResolutionMs + 1;

  TrendHistory();
  TrendHistory(const TrendHistory&) = delete;
  TrendHistory& operator=(const TrendHistory&) = delete;

  size_t Size() const { return coarseShown_ + fine_.Size(); }  // buckets held
  // index 0 = oldest held: the time of the bucket's newest cycle, ms since the Unix
  // epoch (UTC). Never less than the time before; 0 past the end.
  int64_t TimeAt(size_t index) const;
  // Units 0 .. 24 that have at least one sample held or ever recorded, ascending.
  std::vector<int> Units() const;
  // The bucket's values of `quantity` of `unit` in the reply's own integers; a gap (the
  // unit did not answer in the bucket's cycles, had not yet appeared, or does not carry
  // the quantity) past the end too.
  TrendSample SampleAt(int unit, TrendQuantity quantity, size_t index) const;
  // The bucket's last value in its physical unit, or nullopt for a gap.
  std::optional<double> ValueAt(int unit, TrendQuantity quantity, size_t index) const;
  // The bucket's last value as the reply's own integer, kTrendGap for a gap.
  uint16_t RawAt(int unit, TrendQuantity quantity, size_t index) const;
  // The first index whose time is >= timeMs (Size() when none).
  size_t LowerBound(int64_t timeMs) const;
  // Changes every time a cycle is appended; a window redraws only when it changed.
  uint64_t Revision() const { return revision_; }

  // Adds one cycle at `timeMs` with the values each unit reported in it; a time earlier
  // than the newest held (a clock set back) is recorded as the newest held, so times
  // never decrease.
  void Append(int64_t timeMs, const TrendCycleValues& cycle);

  // Bytes the history holds now, and would hold when full with `units` units.
  size_t MemoryBytes() const;
  static size_t MemoryBytesWhenFull(size_t units);

 private:
  // The buckets and the index within them of logical index `index`.
  const TrendBuckets& Locate(size_t index, size_t* within) const;

  TrendBuckets fine_;
  TrendBuckets coarse_;
  size_t coarseShown_ = 0;  // coarse buckets older than the oldest fine one
  // What coarseShown_ was worked out from.
  int64_t shownFineStart_ = 0;
  size_t shownCoarseSize_ = 0;
  int64_t shownCoarseOldest_ = 0;
  int64_t newestMs_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace kestrava
