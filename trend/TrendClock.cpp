/*
 * Supplies the trend code's present moment from the system clock in whole milliseconds.
 */
#include "trend/TrendClock.h"

#include <chrono>

namespace kestrava {

int64_t SystemTrendClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrava
