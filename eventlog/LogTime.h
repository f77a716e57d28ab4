#pragma once
// Moments and intervals of the event log. A LogTime is a calendar moment in seconds
// (as the C library's local-time conversion reads it) with microseconds; intervals are
// unsigned 64-bit microsecond counts, so that a 40-bit age in 131072 us ticks fits.
// Pure functions, thread-safe, except LogClock implementations (see there).

#include <cstdint>

namespace kestrava {

constexpr uint64_t kLogTickMicroseconds = 131072;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;

struct LogTime {
  int64_t seconds = 0;
  uint32_t micros = 0;  // 0 .. 999999

  friend bool operator==(const LogTime&, const LogTime&) = default;
};

// t + d, t - d and t + 1 us, carrying and borrowing whole seconds.
LogTime AddInterval(LogTime t, uint64_t d);
LogTime SubtractInterval(LogTime t, uint64_t d);
LogTime NextMoment(LogTime t);
// t is at or before u.
bool NotLater(LogTime t, LogTime u);
// The unsigned distance between two moments, in microseconds.
uint64_t Distance(LogTime t, LogTime u);
// The moment as one signed count of microseconds, for ordering.
int64_t OrderKey(LogTime t);

// Where the log takes the present moment from. Tests inject a fixed clock.
class LogClock {
 public:
  virtual ~LogClock() = default;
  virtual LogTime Now() const = 0;
};

// The platform's local date and time, to the millisecond (milliseconds x 1000 as
// microseconds). Thread-safe.
class SystemLogClock : public LogClock {
 public:
  LogTime Now() const override;
};

}  // namespace kestrava
