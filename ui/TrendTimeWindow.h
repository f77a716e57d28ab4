#pragma once
// The time window that every chart of the trend window shows: a span from a fixed
// choice (1 minute .. 24 hours) ending at the newest sample held while it follows live,
// or at a time the user panned back to. Panning to the newest sample follows live again.
// Plain value type without Qt; UI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrava {

class TrendTimeWindow {
 public:
  // The spans offered, shortest first, in milliseconds.
  static const std::vector<int64_t>& Spans();
  // The span the window starts with (30 minutes).
  static constexpr size_t kDefaultSpanIndex = 3;

  size_t SpanIndex() const { return spanIndex_; }
  int64_t SpanMs() const { return Spans()[spanIndex_]; }
  // Chooses the span Spans()[index] (clamped to the choice). Following, the right edge
  // stays at the newest sample; panned back, the middle of the window stays in place.
  void SetSpanIndex(size_t index);
  // One span shorter (steps > 0) or longer (steps < 0), within the choice.
  void Zoom(int steps);

  bool Following() const { return following_; }
  // Back to live: the window ends at the newest sample again.
  void Follow();
  // The window ends at `endMs`, kept within the history held; reaching the newest
  // sample follows live again.
  void PanTo(int64_t endMs);
  void PanBy(int64_t deltaMs) { PanTo(endMs_ + deltaMs); }

  // The times of the oldest and newest samples held (ms since the Unix epoch); called
  // before every redraw. Following, the window moves with the newest; panned back, it
  // stays, moved forward only where the oldest samples have gone.
  void SetHeld(int64_t oldestMs, int64_t newestMs);
  int64_t OldestMs() const { return oldestMs_; }
  int64_t NewestMs() const { return newestMs_; }

  int64_t EndMs() const { return endMs_; }
  int64_t StartMs() const { return endMs_ - SpanMs(); }
  // The earliest end that still shows held samples over the whole span.
  int64_t EarliestEndMs() const;

 private:
  void Clamp();

  size_t spanIndex_ = kDefaultSpanIndex;
  bool following_ = true;
  int64_t oldestMs_ = 0;
  int64_t newestMs_ = 0;
  int64_t endMs_ = 0;
};

}  // namespace kestrava
