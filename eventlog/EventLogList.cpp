#include "eventlog/EventLogList.h"

#include <algorithm>

#include "app/StringTable.h"
#include "eventlog/LogListObserver.h"
#include "eventlog/LogTexts.h"

namespace kestrava {

namespace {

constexpr int kTimeColumn = 0;
constexpr int kIntervalColumn = 1;
constexpr int kModulesColumn = 2;
constexpr int kEventColumn = 3;

// Entry header h = k << 5 | n:
//   k 0 .. 5  | h | k interval bytes, big-endian, in log ticks | n bytes of event data |
//   k 6       | h | n bytes of event data |                      (no time)
//   k 7       | h |                                              (the log was cleared)
constexpr int kUndated = 6;
constexpr int kClearedMarker = 7;

}  // namespace

EventLogList::EventLogList(std::vector<ModuleLogReader>& readers, ParameterDescribers describers)
    : readers_(readers), describers_(describers) {}

bool EventLogList::ProcessLogEntry(int index, int unit, bool last) {
  ModuleLogReader& reader = readers_[index];
  const uint8_t* entry = reader.entry.data();
  const int k = entry[0] >> 5;
  const size_t n = entry[0] & 0x1F;

  // New entries of a repeated read are never dated at or before the previous read's newest.
  if (reader.hasBeenRead && NotLater(reader.cursor, reader.previousBase)) reader.cursor = NextMoment(reader.previousBase);

  auto row = std::make_unique<LogRow>();
  row->moduleMask = 1u << unit;
  row->chained = reader.chainOpen;
  row->dated = reader.anchored;
  row->hasTime = reader.anchored || reader.hasBeenRead;
  if (row->hasTime) row->time = reader.cursor;

  bool goOn = true;
  std::string text;
  if (k == kClearedMarker) {
    text = Text(IDS_LOG_CLEARED);
    goOn = false;
    reader.anchored = false;
    reader.chainOpen = false;
  } else if (k == kUndated) {
    if (n > 0) row->eventCode = entry[1];
    text = DescribeEvent(entry + 1, n, describers_);
    reader.anchored = false;
    reader.chainOpen = false;
  } else {
    uint64_t ticks = 0;
    for (int i = 1; i <= k; ++i) ticks = ticks << 8 | entry[i];
    row->interval = ticks * kLogTickMicroseconds;
    if (n > 0) row->eventCode = entry[1 + k];
    text = DescribeEvent(entry + 1 + k, n, describers_);
    if (reader.anchored) {
      // A dated entry of an anchored read starts no chain: its older neighbour is dated
      // from it, so there is nothing to date later.
      reader.cursor = SubtractInterval(reader.cursor, row->interval);
    } else {
      if (last) {
        // The oldest new entry follows the previous read's newest: date it from there.
        row->time = AddInterval(reader.previousBase, row->interval);
        row->dated = true;
        row->hasTime = true;
        goOn = false;
      }
      reader.chainOpen = true;
    }
  }
  reader.row = InsertLogRow(std::move(row), &reader.row, text);
  return goOn;
}

bool EventLogList::TakeEntryBytes(int index, int unit, const uint8_t* bytes, size_t count, bool reachesPreviousHead) {
  ModuleLogReader& reader = readers_[index];
  bool goOn = true;
  for (size_t i = 0; i < count && goOn; ++i) {
    // The entry buffer holds 40 bytes; an entry is at most 37 by its header.
    reader.entry[reader.entryLength++] = bytes[i];
    if (reader.entryLength < LogEntryLength(reader.entry[0])) continue;
    goOn = ProcessLogEntry(index, unit, reachesPreviousHead && i + 1 == count);
    reader.entryLength = 0;
    ++reader.entriesRead;
  }
  return goOn;
}

int EventLogList::InsertLogRow(std::unique_ptr<LogRow> row, int* ref, const std::string& text) {
  if (ref == nullptr) row->chained = false;  // a row placed again leaves its chain
  while (row->dated && row->chained) DateChain(*row, ref);

  int merge = -1;
  const int position =
      row->chained ? std::clamp(*ref, 0, rows_.Count()) : FindPosition(*row, text, &merge);
  if (merge >= 0) {
    LogRow* merged = rows_.Item(merge);
    merged->moduleMask |= row->moduleMask;
    SetCell(merge, kModulesColumn, ModuleSetText(merged->moduleMask));
    return merge;
  }

  std::string timeText;
  std::string intervalText = Text(IDS_LOG_NONE);
  int relabelled = 0;  // rows of the chain below the new row
  if (row->dated) {
    if (!referenceSet_ || !NotLater(row->time, referenceTime_)) {
      referenceTime_ = row->time;
      referenceSet_ = true;
    }
    timeText = FormatLogTime(row->time);
    if (position > 0 && IsDated(position - 1)) {
      intervalText = FormatLogInterval(Distance(row->time, rows_.Item(position - 1)->time));
    }
    if (IsDated(position)) {
      SetCell(position, kIntervalColumn, FormatLogInterval(Distance(row->time, rows_.Item(position)->time)));
    }
  } else if (row->chained) {
    // The new row is the chain's oldest: every row below now shows its distance from it.
    if (LogRow* below = position < rows_.Count() ? rows_.Item(position) : nullptr) {
      if (below->chain == nullptr) {
        below->chain = std::make_shared<LogChain>();
        below->chain->top = below;
        below->chain->size = 1;
      }
      SetCell(position, kIntervalColumn, FormatLogInterval(below->interval));
      LogChain& chain = *below->chain;
      row->letter = below->letter;
      row->chain = below->chain;
      row->chainBelow = chain.total + below->interval;
      chain.total = row->chainBelow;
      chain.top = row.get();
      relabelled = chain.size++;
    }
    timeText = LetterLabel(row->letter, std::string());
  } else {
    row->letter = letterCounter_++;
    row->chain = std::make_shared<LogChain>();
    row->chain->top = row.get();
    row->chain->size = 1;
    if (IsDated(position)) SetCell(position, kIntervalColumn, Text(IDS_LOG_NONE));
    timeText = LetterLabel(row->letter, std::string());
  }

  const uint32_t mask = row->moduleMask;
  InsertRowAt(position, std::move(row));
  rows_.SetCell(position, kTimeColumn, std::move(timeText));
  rows_.SetCell(position, kIntervalColumn, std::move(intervalText));
  rows_.SetCell(position, kModulesColumn, ModuleSetText(mask));
  rows_.SetCell(position, kEventColumn, text);
  if (observer_ != nullptr) {
    observer_->RowInserted(position);
    if (relabelled > 0) observer_->ColumnChanged(position + 1, position + relabelled, kTimeColumn);
  }
  return position;
}

// One pass of dating a chain: the chain below the reader's last row is walked down to
// its newest row, which takes the moment reached by adding up the intervals, leaves the
// chain and is placed again by time.
void EventLogList::DateChain(LogRow& row, int* ref) {
  LogTime t = row.time;
  LogRow* above = &row;
  int at = *ref;
  for (; at < rows_.Count(); ++at) {
    LogRow* r = rows_.Item(at);
    if (r == nullptr) break;
    t = AddInterval(t, r->interval);
    if (!r->chained) break;
    above = r;
  }
  above->chained = false;
  if (at >= rows_.Count() || rows_.Item(at) == nullptr) return;  // the chain's end is not in the list
  const std::string text = rows_.Cell(at, kEventColumn);
  std::unique_ptr<LogRow> newest = RemoveRowAt(at);
  if (newest->chain != nullptr) {
    --newest->chain->size;
    if (newest->chain->top == newest.get()) newest->chain->top = nullptr;
    newest->chain.reset();
  }
  newest->time = t;
  newest->dated = true;
  newest->hasTime = true;
  InsertLogRow(std::move(newest), nullptr, text);
}

// Where a scan of the list from the end would place an unchained `row`: rows without a
// time go to the top, others above the rows that are not earlier, among the rows of time. A dated row also looks for the same
// event of another unit within the merge window, the nearest winning (the upper one
// among equals); the window narrows to the distance of every candidate found.
int EventLogList::FindPosition(const LogRow& row, const std::string& text, int* merge) const {
  *merge = -1;
  if (!row.hasTime) return 0;
  const int count = rows_.Count();
  if (!row.dated) {
    // The scan stops at the first row (from the end) that has no time or is earlier.
    return rows_.RightmostAtMost(count, OrderKey(row.time) - 1) + 1;
  }
  LogTime lo = SubtractInterval(row.time, kMergeWindowMicros);
  LogTime hi = AddInterval(row.time, kMergeWindowMicros);
  int position = count;
  int limit = count;
  for (;;) {
    // Rows between the one found and `limit` are all later than `hi`: the row goes above them.
    const int at = rows_.RightmostAtMost(limit, OrderKey(hi));
    if (at + 1 < limit) position = at + 1;
    if (at < 0) break;
    const LogRow* item = rows_.Item(at);
    if (item == nullptr || !item->hasTime) break;
    if (NotLater(row.time, item->time)) position = at;
    if (item->dated && (item->moduleMask & row.moduleMask) == 0 && NotLater(lo, item->time) &&
        NotLater(item->time, hi) && rows_.Cell(at, kEventColumn) == text) {
      *merge = at;
      const uint64_t d = Distance(row.time, item->time);
      lo = SubtractInterval(row.time, d);
      hi = AddInterval(row.time, d);
    }
    if (!NotLater(lo, item->time)) break;
    limit = at;
  }
  return position;
}

bool EventLogList::IsDated(int position) const {
  if (position < 0 || position >= rows_.Count()) return false;
  const LogRow* item = rows_.Item(position);
  return item != nullptr && item->dated;
}

void EventLogList::InsertRowAt(int position, std::unique_ptr<LogRow> item) {
  for (ModuleLogReader& reader : readers_) {
    if (reader.row >= position) ++reader.row;
  }
  rows_.Insert(position, std::move(item));
}

std::unique_ptr<LogRow> EventLogList::RemoveRowAt(int position) {
  for (ModuleLogReader& reader : readers_) {
    if (reader.row >= position) --reader.row;
  }
  std::unique_ptr<LogRow> item = rows_.Remove(position);
  if (observer_ != nullptr) observer_->RowRemoved(position);
  if (position > 0 && position < rows_.Count() && IsDated(position - 1) && IsDated(position)) {
    SetCell(position, kIntervalColumn,
            FormatLogInterval(Distance(rows_.Item(position - 1)->time, rows_.Item(position)->time)));
  }
  return item;
}

void EventLogList::SetCell(int position, int column, std::string text) {
  rows_.SetCell(position, column, std::move(text));
  if (observer_ != nullptr) observer_->CellChanged(position, column);
}

void EventLogList::InsertStatusRow() {
  const int position = rows_.Count();
  InsertRowAt(position, nullptr);
  statusRowPresent_ = true;
  if (observer_ != nullptr) observer_->RowInserted(position);
}

void EventLogList::SetStatusCell(int column, std::string text) {
  if (statusRowPresent_) SetCell(StatusRowPosition(), column, std::move(text));
}

void EventLogList::RemoveAll() {
  rows_.Clear();
  referenceSet_ = false;
  statusRowPresent_ = false;
  if (observer_ != nullptr) observer_->AllRowsRemoved();
}

}  // namespace kestrava
