/*
 * Holds the newest cycles in parallel rings, so that one slot number finds a cycle's time and its
 * values. Append() lengthens the rings by one entry until capacity_ is reached, then overwrites
 * the entry at oldest_ and moves oldest_ on. Readers pass logical indices, which Slot() turns into
 * ring positions. Once the history is full, each Append() shifts those indices, so one kept from
 * before it then names the following cycle.
 */
#include "trend/TrendHistory.h"

#include <algorithm>

namespace kestrava {

namespace {
constexpr size_t kFirstReservation = 1024;  // entries, before the rings double
constexpr size_t kValuesPerUnitAtMost = 10;  // an inverter module's quantities
}  // namespace

TrendHistory::TrendHistory(size_t capacityCycles) : capacity_(std::max<size_t>(capacityCycles, 1)) {}

TrendHistory::~TrendHistory() = default;

// Needs index < capacity_. As oldest_ is below capacity_ too, one subtraction is enough: with
// capacity 5, oldest_ 3 and index 4, the sum 7 becomes slot 2.
size_t TrendHistory::Slot(size_t index) const {
  const size_t slot = oldest_ + index;
  return slot >= capacity_ ? slot - capacity_ : slot;
}

int64_t TrendHistory::TimeAt(size_t index) const { return index < size_ ? times_[Slot(index)] : 0; }

std::vector<int> TrendHistory::Units() const {
  std::vector<int> units;
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit)
    if (units_[unit] != nullptr) units.push_back(unit);
  return units;
}

uint16_t TrendHistory::RawAt(int unit, TrendQuantity quantity, size_t index) const {
  if (unit < 0 || unit >= CycleReport::kUnitCount || units_[unit] == nullptr || index >= size_) return kTrendGap;
  const std::vector<uint16_t>& ring = units_[unit]->rings[static_cast<size_t>(quantity)];
  return ring.empty() ? kTrendGap : ring[Slot(index)];
}

std::optional<double> TrendHistory::ValueAt(int unit, TrendQuantity quantity, size_t index) const {
  const uint16_t raw = RawAt(unit, quantity, index);
  if (raw == kTrendGap) return std::nullopt;
  return PhysicalValue(quantity, raw);
}

size_t TrendHistory::LowerBound(int64_t timeMs) const {
  size_t low = 0;
  size_t high = size_;
  // Cycles before low are earlier than timeMs, those from high on are not; this relies on times
  // never decreasing. Times 10, 20, 20, 30 searched for 20 give index 1, the first of the equal
  // ones.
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

template <typename T>
void TrendHistory::Reserve(std::vector<T>& ring) const {
  if (ring.size() < ring.capacity()) return;
  // Doubles from 1024 entries but stops at capacity_: with 86400 cycles, 65536 is followed by
  // 86400, not 131072.
  ring.reserve(std::min(capacity_, std::max(kFirstReservation, ring.capacity() * 2)));
}

std::vector<uint16_t> TrendHistory::NewRing() const {
  std::vector<uint16_t> ring;
  ring.reserve(std::min(capacity_, std::max(kFirstReservation, times_.capacity())));
  ring.assign(times_.size(), kTrendGap);
  return ring;
}

void TrendHistory::Append(int64_t timeMs, const TrendCycleValues& cycle) {
  if (size_ > 0) timeMs = std::max(timeMs, TimeAt(size_ - 1));
  const bool full = size_ == capacity_;
  // The slot this cycle takes: the next one while filling, else the oldest one's.
  const size_t slot = full ? oldest_ : times_.size();
  const auto put = [&](auto& ring, auto value) {
    if (full) {
      ring[slot] = value;
    } else {
      Reserve(ring);
      ring.push_back(value);
    }
  };
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit) {
    const TrendRawValues& values = cycle[unit];
    if (units_[unit] == nullptr) {
      if (!HasTrendValue(values)) continue;
      units_[unit] = std::make_unique<UnitRings>();
    }
    // A known unit gets an entry even in a cycle it did not answer; skipping it would leave its
    // rings shorter than times_ and shift its later values.
    for (size_t q = 0; q < kTrendQuantityCount; ++q) {
      std::vector<uint16_t>& ring = units_[unit]->rings[q];
      if (ring.empty()) {
        if (values[q] == kTrendGap) continue;
        ring = NewRing();
      }
      put(ring, values[q]);
    }
  }
  // Stays after the units: NewRing() takes its length from times_, which must not yet count this
  // cycle, or a new ring would end up one entry too long.
  put(times_, timeMs);
  if (full) {
    oldest_ = oldest_ + 1 == capacity_ ? 0 : oldest_ + 1;
  } else {
    ++size_;
  }
  ++revision_;
}

size_t TrendHistory::MemoryBytes() const {
  size_t bytes = sizeof *this + times_.capacity() * sizeof(int64_t);
  for (const auto& unit : units_) {
    if (unit == nullptr) continue;
    bytes += sizeof *unit;
    for (const auto& ring : unit->rings) bytes += ring.capacity() * sizeof(uint16_t);
  }
  return bytes;
}

size_t TrendHistory::MemoryBytesWhenFull(size_t capacityCycles, size_t units) {
  const size_t cycles = std::max<size_t>(capacityCycles, 1);
  return sizeof(TrendHistory) + cycles * sizeof(int64_t) +
         units * (sizeof(UnitRings) + cycles * kValuesPerUnitAtMost * sizeof(uint16_t));
}

}  // namespace kestrava
