#pragma once
// The data item of one event row of a log window's list. Plain data, UI thread only.

#include <cstdint>

#include "eventlog/LogTime.h"

namespace kestrava {

struct LogRow {
  uint32_t moduleMask = 0;  // bit i: unit i (0 .. 22) reported the event
  bool hasTime = false;     // `time` is usable for ordering
  bool chained = false;     // an undated row linked to the row directly below it
  bool dated = false;       // `time` is the event's absolute moment
  uint32_t letter = 0;      // the chain of undated rows the row belongs to
  LogTime time;
  uint64_t interval = 0;    // microseconds since the previous entry of its log
};

}  // namespace kestrava
