#pragma once
// A clock that moves only when told to, for tests and scripted runs.
// Thread-safe: the server thread reads it while the test thread advances it.

#include <atomic>

#include "sim/SimClock.h"

namespace kestrava::sim {

class SimManualClock final : public SimClock {
 public:
  // Starts at `nowMs` on the monotonic scale and at `wallSeconds` of calendar time.
  explicit SimManualClock(int64_t nowMs = 0, int64_t wallSeconds = 1767225600);  // 2026-01-01 00:00

  int64_t NowMs() const override;
  int64_t WallSeconds() const override;

  // Moves both scales forward by `ms` (negative values are ignored).
  void Advance(int64_t ms);

 private:
  std::atomic<int64_t> nowMs_;
  std::atomic<int64_t> wallMs_;
};

}  // namespace kestrava::sim
