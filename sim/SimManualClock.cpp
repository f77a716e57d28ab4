/*
 * Steps monotonic and calendar time together; calendar time is kept in milliseconds, so two
 * advances of 500 ms make a full second.
 */
#include "sim/SimManualClock.h"

namespace kestrava::sim {

SimManualClock::SimManualClock(int64_t nowMs, int64_t wallSeconds) : nowMs_(nowMs), wallMs_(wallSeconds * 1000) {}

int64_t SimManualClock::NowMs() const { return nowMs_.load(); }

int64_t SimManualClock::WallSeconds() const { return wallMs_.load() / 1000; }

void SimManualClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  nowMs_ += ms;
  wallMs_ += ms;
}

}  // namespace kestrava::sim
