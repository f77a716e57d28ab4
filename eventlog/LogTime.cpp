/*
 * Does the log's arithmetic on moments held as seconds plus microseconds, and reads the system
 * clock. Results keep micros below one second, which the comparisons and ordering keys rely on.
 */
#include "eventlog/LogTime.h"

#include <time.h>

#include <utility>

namespace kestrava {

LogTime AddInterval(LogTime t, uint64_t d) {
  uint64_t micros = t.micros + d % kMicrosecondsPerSecond;
  int64_t seconds = t.seconds + static_cast<int64_t>(d / kMicrosecondsPerSecond);
  if (micros >= kMicrosecondsPerSecond) {
    micros -= kMicrosecondsPerSecond;
    ++seconds;
  }
  return LogTime{seconds, static_cast<uint32_t>(micros)};
}

LogTime SubtractInterval(LogTime t, uint64_t d) {
  // A second is lent up front so the unsigned value cannot go below zero: 10.100000 less 1200000
  // gives 900000 here, so the loan stands and the result is 8.900000.
  uint64_t micros = t.micros + kMicrosecondsPerSecond - d % kMicrosecondsPerSecond;
  int64_t seconds = t.seconds - static_cast<int64_t>(d / kMicrosecondsPerSecond);
  if (micros < kMicrosecondsPerSecond) {
    --seconds;
  } else {
    micros -= kMicrosecondsPerSecond;
  }
  return LogTime{seconds, static_cast<uint32_t>(micros)};
}

LogTime NextMoment(LogTime t) { return AddInterval(t, 1); }

bool NotLater(LogTime t, LogTime u) {
  return t.seconds < u.seconds || (t.seconds == u.seconds && t.micros <= u.micros);
}

uint64_t Distance(LogTime t, LogTime u) {
  if (!NotLater(t, u)) std::swap(t, u);
  // With the later moment in u, the sum covers t.micros before it is subtracted: 5.900000 to
  // 7.100000 is 2000000 + 100000 - 900000 = 1200000.
  return static_cast<uint64_t>(u.seconds - t.seconds) * kMicrosecondsPerSecond + u.micros - t.micros;
}

int64_t OrderKey(LogTime t) { return t.seconds * static_cast<int64_t>(kMicrosecondsPerSecond) + t.micros; }

LogTime SystemLogClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint32_t millis = static_cast<uint32_t>(now.tv_nsec / 1000000);
  return LogTime{static_cast<int64_t>(now.tv_sec), millis * 1000};
}

}  // namespace kestrava
