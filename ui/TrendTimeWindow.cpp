/*
 * Moves one stored right edge, endMs_, over the held samples; the left edge follows from the span.
 * While following_ is set the edge is the newest sample, otherwise changes of span, position or
 * held range pass through Clamp.
 */
#include "ui/TrendTimeWindow.h"

#include <algorithm>

namespace kestrava {

namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kHour = 60 * kMinute;

}  // namespace

const std::vector<int64_t>& TrendTimeWindow::Spans() {
  static const std::vector<int64_t> spans = {1 * kMinute, 5 * kMinute, 15 * kMinute, 30 * kMinute, 1 * kHour,
                                             2 * kHour,   6 * kHour,   12 * kHour,   24 * kHour};
  return spans;
}

void TrendTimeWindow::SetSpanIndex(size_t index) {
  index = std::min(index, Spans().size() - 1);
  if (index == spanIndex_) return;
  // Must be taken before spanIndex_ changes, as SpanMs() reads it: an end at minute 100 with 30
  // minutes has its middle at 85, so one hour ends at 115 before clamping.
  const int64_t middle = endMs_ - SpanMs() / 2;
  spanIndex_ = index;
  if (following_) {
    endMs_ = newestMs_;
  } else {
    endMs_ = middle + SpanMs() / 2;
    Clamp();
  }
}

void TrendTimeWindow::Zoom(int steps) {
  const auto last = static_cast<int>(Spans().size()) - 1;
  SetSpanIndex(static_cast<size_t>(std::clamp(static_cast<int>(spanIndex_) - steps, 0, last)));
}

void TrendTimeWindow::Follow() {
  following_ = true;
  endMs_ = newestMs_;
}

void TrendTimeWindow::PanTo(int64_t endMs) {
  following_ = false;
  endMs_ = endMs;
  Clamp();
}

void TrendTimeWindow::SetHeld(int64_t oldestMs, int64_t newestMs) {
  oldestMs_ = oldestMs;
  newestMs_ = std::max(oldestMs, newestMs);
  if (following_) {
    endMs_ = newestMs_;
  } else {
    Clamp();
  }
}

// With less history than the span, this is the newest sample, so Clamp can only end there and
// following resumes.
int64_t TrendTimeWindow::EarliestEndMs() const { return std::min(newestMs_, oldestMs_ + SpanMs()); }

void TrendTimeWindow::Clamp() {
  endMs_ = std::clamp(endMs_, EarliestEndMs(), newestMs_);
  if (endMs_ >= newestMs_) following_ = true;
}

}  // namespace kestrava
