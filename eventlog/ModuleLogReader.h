#pragma once
// The reading state of one unit's event log inside a log window: where the read in
// progress stands, what the last completed read ended at, and the entry being collected
// from the replies. Plain data; the log window and the event list work on it. UI thread
// only.

#include <array>
#include <cstdint>
#include <string>

#include "eventlog/LogTime.h"

namespace kestrava {

enum class LogReaderState {
  NotSeen = 0,
  NeedHeader = 1,
  HeaderFailed = 2,
  Reading = 3,
  ReadingStale = 4,
  ReadFailed = 5,
  UpToDate = 6,
  GivenUp = 7,
};

// An entry is at most 37 bytes: header, up to 5 interval bytes, up to 31 bytes of data.
constexpr size_t kMaxLogEntryLength = 37;

// The length of the entry whose header byte is `header` (k = header >> 5, n = header & 0x1F):
// 1 + k + n for k 0 .. 5, 1 + n without a time (k 6), 1 for the log-cleared marker (k 7).
inline size_t LogEntryLength(uint8_t header) {
  const size_t k = header >> 5;
  const size_t n = header & 0x1F;
  if (k == 7) return 1;
  if (k == 6) return 1 + n;
  return 1 + k + n;
}

struct ModuleLogReader {
  LogTime base;               // the newest entry's moment in the read in progress
  uint16_t head = 0;          // head pointer of the last header reply
  LogTime previousBase;       // base of the last completed read
  LogTime cursor;             // moment of the entry being dated
  int row = 0;                // list row of the row placed last for this unit
  bool chainOpen = false;     // undated entries of this read chain to the rows above
  bool hasBeenRead = false;   // a read has completed since the reader was reset
  bool anchored = false;      // the cursor holds a valid moment
  uint16_t readPointer = 0;   // pointer of the next data request
  uint16_t previousHead = 0;  // head of the last completed read: the next read's stop pointer
  uint16_t remaining = 0;     // smallest remaining count of the read in progress
  std::array<uint8_t, 40> entry{};
  uint8_t entryLength = 0;    // bytes collected in `entry`
  int errorCount = 0;         // failures, less one per good reply, never below 0
  bool seen = false;          // reported by the main window and not reported lost since
  std::string serialText;     // the unit's identification text (UTF-8)
  // Bounds of the read in progress against a module that never stops sending: the
  // entries taken so far and the data replies in a row whose remaining count did not fall.
  uint32_t entriesRead = 0;
  int stalledReplies = 0;
  // The last completed read ended before the log's end: the user cancelled it at a
  // memory error, or it was given up as endless.
  bool cutShort = false;
  LogReaderState state = LogReaderState::NotSeen;
};

}  // namespace kestrava
