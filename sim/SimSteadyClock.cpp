#include "sim/SimSteadyClock.h"

#include <chrono>
#include <ctime>

namespace kestrava::sim {

int64_t SimSteadyClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SimSteadyClock::WallSeconds() const {
  // The power system keeps local time; express it as seconds since 1970 of that local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int64_t>(now) + local.tm_gmtoff;
}

}  // namespace kestrava::sim
