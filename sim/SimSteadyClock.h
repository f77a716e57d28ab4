#pragma once
// The real clock: the monotonic clock of the machine and its calendar time.
// Thread-safe.

#include "sim/SimClock.h"

namespace kestrava::sim {

class SimSteadyClock final : public SimClock {
 public:
  int64_t NowMs() const override;
  int64_t WallSeconds() const override;
};

}  // namespace kestrava::sim
