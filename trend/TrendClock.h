#pragma once
// Where the trend recorder and its file take the present moment from: wall-clock
// milliseconds since the Unix epoch (UTC). Tests set their own.

#include <cstdint>

namespace kestrava {

class TrendClock {
 public:
  virtual ~TrendClock() = default;
  virtual int64_t NowMs() const = 0;
};

// The platform's wall clock. Thread-safe.
class SystemTrendClock : public TrendClock {
 public:
  int64_t NowMs() const override;
};

}  // namespace kestrava
