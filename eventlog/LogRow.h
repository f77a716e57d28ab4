#pragma once
// The data item of one event row of a log window's list. Plain data, UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "eventlog/LogTime.h"

namespace kestrava {

struct LogRow;

// A chain of undated rows of one unit. Each row shows its distance from the chain's
// oldest row, its top; rather than rewriting every row when an older one joins, the
// chain keeps the sum of the intervals below its top and each row the sum below itself.
struct LogChain {
  uint64_t total = 0;           // the intervals of the rows below the top, added up
  const LogRow* top = nullptr;  // the oldest row, which shows only its letter
  int size = 0;                 // rows in the list that belong to it
};

struct LogRow {
  uint32_t moduleMask = 0;  // bit i: unit i (0 .. 22) reported the event
  bool hasTime = false;     // `time` is usable for ordering
  bool chained = false;     // an undated row linked to the row directly below it
  bool dated = false;       // `time` is the event's absolute moment
  uint32_t letter = 0;      // the chain of undated rows the row belongs to
  LogTime time;
  uint64_t interval = 0;    // microseconds since the previous entry of its log
  int eventCode = -1;       // the event's code byte; -1 for the log-cleared marker and an entry without data
  // Undated rows of a chain: the chain, and the intervals of its rows below this one.
  std::shared_ptr<LogChain> chain;
  uint64_t chainBelow = 0;
};

// Column 0 of a row of a chain: its letter, and unless it is the top its distance from
// the top.
std::string ChainLabel(const LogRow& row);

}  // namespace kestrava
