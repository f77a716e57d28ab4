/*
 * Folds cycles into a bounded ring of time buckets and reads them back by age. Append works out
 * the cycle's period, continues the newest bucket or has StartBucket open another, then merges the
 * values into it. Readers turn a logical index, 0 being the oldest, into a slot through Slot. The
 * time ring and every quantity ring that is not empty have the same length, so one slot number is
 * valid in all of them.
 */
#include "trend/TrendBuckets.h"

#include <algorithm>

namespace kestrava {

namespace {
constexpr size_t kFirstReservation = 1024;  // entries, before the rings double
constexpr size_t kValuesPerUnitAtMost = 10;  // an inverter module's quantities

// The period `timeMs` falls into, counted from the epoch (times before it round down).
int64_t PeriodOf(int64_t timeMs, int64_t resolutionMs) {
  // Division truncates towards zero, so with a resolution of 1000 both -1 and 1 give 0. The
  // negative remainder of -1 moves it to period -1, which keeps every period equally long.
  const int64_t period = timeMs / resolutionMs;
  return timeMs % resolutionMs < 0 ? period - 1 : period;
}
}  // namespace

void TrendSample::Add(uint16_t value) {
  if (value == kTrendGap) return;
  if (IsGap()) {
    last = low = high = value;
    return;
  }
  last = value;
  low = std::min(low, value);
  high = std::max(high, value);
}

TrendBuckets::TrendBuckets(int64_t resolutionMs, size_t capacity)
    : resolutionMs_(std::max<int64_t>(resolutionMs, 1)), capacity_(std::max<size_t>(capacity, 1)) {}

TrendBuckets::~TrendBuckets() = default;

size_t TrendBuckets::Slot(size_t index) const {
  // Both terms are below capacity_, so one subtraction is enough to wrap: with capacity 5 and
  // oldest_ 3, index 4 gives 7 and then slot 2. While the rings fill, oldest_ is 0 and the index
  // is the slot.
  const size_t slot = oldest_ + index;
  return slot >= capacity_ ? slot - capacity_ : slot;
}

int64_t TrendBuckets::TimeAt(size_t index) const { return index < size_ ? times_[Slot(index)] : 0; }

TrendSample TrendBuckets::SampleAt(int unit, TrendQuantity quantity, size_t index) const {
  if (unit < 0 || unit >= CycleReport::kUnitCount || units_[unit] == nullptr || index >= size_) return {};
  const Ring& ring = units_[unit]->rings[static_cast<size_t>(quantity)];
  return ring.empty() ? TrendSample{} : ring[Slot(index)];
}

size_t TrendBuckets::LowerBound(int64_t timeMs) const {
  size_t low = 0;
  size_t high = size_;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (TimeAt(middle) < timeMs) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool TrendBuckets::HasUnit(int unit) const {
  return unit >= 0 && unit < CycleReport::kUnitCount && units_[unit] != nullptr;
}

template <typename T>
void TrendBuckets::Reserve(std::vector<T>& ring) const {
  if (ring.size() < ring.capacity()) return;
  // Called only before the rings are full, so the new capacity always leaves room for one more.
  // The cap stops the doubling from overshooting: for 7200 buckets the requests are 1024, 2048,
  // 4096 and 7200.
  ring.reserve(std::min(capacity_, std::max(kFirstReservation, ring.capacity() * 2)));
}

size_t TrendBuckets::StartBucket(int64_t timeMs) {
  const bool full = size_ == capacity_;
  // The slot the bucket takes: the next one while filling, else the oldest one's.
  const size_t slot = full ? oldest_ : times_.size();
  const auto put = [&](auto& ring, auto value) {
    if (full) {
      ring[slot] = value;
    } else {
      Reserve(ring);
      ring.push_back(value);
    }
  };
  put(times_, timeMs);
  for (const auto& unit : units_) {
    if (unit == nullptr) continue;
    for (Ring& ring : unit->rings) {
      // An empty ring stays empty, as that marks a quantity never reported; Append fills in its
      // gaps if a value comes later.
      if (!ring.empty()) put(ring, TrendSample{});
    }
  }
  if (full) {
    oldest_ = oldest_ + 1 == capacity_ ? 0 : oldest_ + 1;
  } else {
    ++size_;
  }
  return slot;
}

void TrendBuckets::Append(int64_t timeMs, const TrendCycleValues& cycle) {
  const int64_t period = PeriodOf(timeMs, resolutionMs_);
  if (size_ > 0 && period == newestPeriod_) {
    times_[newest_] = timeMs;
  } else {
    // This must precede the loop below: a ring created there takes its length from times_, which
    // has to include the new bucket for newest_ to be a valid slot.
    newest_ = StartBucket(timeMs);
    newestPeriod_ = period;
  }
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit) {
    const uint16_t* values = cycle[static_cast<size_t>(unit)].data();
    UnitRings* rings = units_[static_cast<size_t>(unit)].get();
    for (size_t q = 0; q < kTrendQuantityCount; ++q) {
      if (values[q] == kTrendGap) continue;
      if (rings == nullptr) {
        units_[static_cast<size_t>(unit)] = std::make_unique<UnitRings>();
        rings = units_[static_cast<size_t>(unit)].get();
      }
      Ring& ring = rings->rings[q];
      if (ring.empty()) {
        // First reported: gaps for every bucket held so far.
        ring.reserve(std::min(capacity_, std::max(kFirstReservation, times_.capacity())));
        ring.assign(times_.size(), TrendSample{});
      }
      ring[newest_].Add(values[q]);
    }
  }
}

size_t TrendBuckets::MemoryBytes() const {
  size_t bytes = sizeof *this + times_.capacity() * sizeof(int64_t);
  for (const auto& unit : units_) {
    if (unit == nullptr) continue;
    bytes += sizeof *unit;
    for (const Ring& ring : unit->rings) bytes += ring.capacity() * sizeof(TrendSample);
  }
  return bytes;
}

size_t TrendBuckets::MemoryBytesWhenFull(size_t capacity, size_t units) {
  const size_t buckets = std::max<size_t>(capacity, 1);
  // One unit and 5761 buckets come to 5761 x (8 + 10 x 6) = 391748 bytes, plus the two fixed
  // sizes.
  return sizeof(TrendBuckets) + buckets * sizeof(int64_t) +
         units * (sizeof(UnitRings) + buckets * kValuesPerUnitAtMost * sizeof(TrendSample));
}

}  // namespace kestrava
