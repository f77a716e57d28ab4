#pragma once
// The simulator's sense of time. Drift of the measurements, the growth of the event
// logs and the dating of log entries all follow this clock, so that a test with a
// manual clock and a fixed seed sees the same values every run.

#include <cstdint>

namespace kestrava::sim {

class SimClock {
 public:
  virtual ~SimClock() = default;
  // Milliseconds on a monotonic scale that never goes back. Any thread.
  virtual int64_t NowMs() const = 0;
  // Calendar time in seconds since 1970-01-01 00:00 (local time of the power system),
  // used to date event log entries. Any thread.
  virtual int64_t WallSeconds() const = 0;
};

}  // namespace kestrava::sim
