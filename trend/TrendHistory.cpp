/*
 * Feeds each cycle to a fine and a coarse bucket ring and presents the two as one sequence. Append
 * updates both and then works out coarseShown_, the number of leading coarse buckets that are
 * visible. Size, LowerBound and the readers that go through Locate all use that count as the seam
 * between the rings.
 */
#include "trend/TrendHistory.h"

#include <algorithm>

namespace kestrava {

TrendHistory::TrendHistory() : fine_(kFineResolutionMs, kFineBuckets), coarse_(kCoarseResolutionMs, kCoarseBuckets) {}

const TrendBuckets& TrendHistory::Locate(size_t index, size_t* within) const {
  if (index < coarseShown_) {
    *within = index;
    return coarse_;
  }
  *within = index - coarseShown_;
  return fine_;
}

int64_t TrendHistory::TimeAt(size_t index) const {
  size_t within = 0;
  const TrendBuckets& buckets = Locate(index, &within);
  return buckets.TimeAt(within);
}

std::vector<int> TrendHistory::Units() const {
  std::vector<int> units;
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit)
    if (coarse_.HasUnit(unit)) units.push_back(unit);
  return units;
}

TrendSample TrendHistory::SampleAt(int unit, TrendQuantity quantity, size_t index) const {
  size_t within = 0;
  const TrendBuckets& buckets = Locate(index, &within);
  return buckets.SampleAt(unit, quantity, within);
}

uint16_t TrendHistory::RawAt(int unit, TrendQuantity quantity, size_t index) const {
  return SampleAt(unit, quantity, index).last;
}

std::optional<double> TrendHistory::ValueAt(int unit, TrendQuantity quantity, size_t index) const {
  const uint16_t raw = RawAt(unit, quantity, index);
  if (raw == kTrendGap) return std::nullopt;
  return PhysicalValue(quantity, raw);
}

size_t TrendHistory::LowerBound(int64_t timeMs) const {
  if (fine_.Size() > 0 && timeMs > fine_.TimeAt(0)) return coarseShown_ + fine_.LowerBound(timeMs);
  // Coarse buckets from coarseShown_ on are hidden behind the fine ones, so the result is capped
  // there, which is the index of the oldest fine bucket.
  return std::min(coarse_.LowerBound(timeMs), coarseShown_);
}

void TrendHistory::Append(int64_t timeMs, const TrendCycleValues& cycle) {
  // A revision of 0 means no cycle yet, when newestMs_ holds no real time. Afterwards, with 5000
  // as the newest, a cycle at 4200 is stored as 5000; the binary searches depend on this order.
  if (revision_ > 0) timeMs = std::max(timeMs, newestMs_);
  newestMs_ = timeMs;
  fine_.Append(timeMs, cycle);
  coarse_.Append(timeMs, cycle);
  // Coarse buckets are shown only where they hold nothing but cycles older than the
  // oldest fine bucket's period, so that no cycle shows twice. That changes only when
  // either drops its oldest bucket or the coarse ones grow.
  const int64_t fineStart = fine_.TimeAt(0) - fine_.TimeAt(0) % kFineResolutionMs;
  if (fineStart != shownFineStart_ || coarse_.Size() != shownCoarseSize_ || coarse_.TimeAt(0) != shownCoarseOldest_) {
    // With the oldest fine time at 47300, fineStart is 47000: coarse buckets whose newest cycles
    // are at 29900 and 44900 are shown, one at 59900 is hidden.
    coarseShown_ = coarse_.LowerBound(fineStart);
    shownFineStart_ = fineStart;
    shownCoarseSize_ = coarse_.Size();
    shownCoarseOldest_ = coarse_.TimeAt(0);
  }
  ++revision_;
}

size_t TrendHistory::MemoryBytes() const {
  // Each ring's MemoryBytes includes the object itself, so the two embedded objects are subtracted
  // first.
  return sizeof *this - sizeof fine_ - sizeof coarse_ + fine_.MemoryBytes() + coarse_.MemoryBytes();
}

size_t TrendHistory::MemoryBytesWhenFull(size_t units) {
  return sizeof(TrendHistory) - 2 * sizeof(TrendBuckets) + TrendBuckets::MemoryBytesWhenFull(kFineBuckets, units) +
         TrendBuckets::MemoryBytesWhenFull(kCoarseBuckets, units);
}

}  // namespace kestrava
