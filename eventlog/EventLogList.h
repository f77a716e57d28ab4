#pragma once
// The event list of one log window: it dates the entries its readers cut out of the
// replies, describes them and places them as rows in time order (oldest at the top),
// shows an event that several units report at the same moment once, links entries
// without a time into lettered chains and dates such a chain when its oldest entry
// turns out to follow the previous read. It also keeps the status row, the reference
// time (the latest dated moment placed) and the chain letter counter.
//
// The list refers to the window's readers (their `row` fields follow every insertion
// and removal) and reports every change to an optional observer. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/EventDescription.h"
#include "eventlog/LogRowList.h"
#include "eventlog/LogTime.h"
#include "eventlog/ModuleLogReader.h"

namespace kestrava {

class LogListObserver;

class EventLogList {
 public:
  // Two dated rows of the same text from different units at most this far apart are
  // one event.
  static constexpr uint64_t kMergeWindowMicros = 270000;

  // `readers` must outlive the list; `observer` may be null.
  EventLogList(std::vector<ModuleLogReader>& readers, ParameterDescribers describers);

  void SetObserver(LogListObserver* observer) { observer_ = observer; }

  // Dates, describes and places the complete entry in the entry buffer of
  // `readers[index]` (which reads unit `unit`). `last`: the entry is the oldest new
  // entry of a repeated read. False when reading must end after this entry.
  bool ProcessLogEntry(int index, int unit, bool last);

  // Appends the `count` entry bytes of one data reply to the entry being collected by
  // `readers[index]` and hands every entry completed to ProcessLogEntry, until one of
  // them ends the read. `reachesPreviousHead`: the reply ends where the previous read
  // began, so that its last entry is the oldest new one. False when the read must end.
  bool TakeEntryBytes(int index, int unit, const uint8_t* bytes, size_t count, bool reachesPreviousHead);

  // Places `row` with event text `text` and returns the position where the event now
  // stands (a merged event's row, or the new row). `ref`, when not null, is the row
  // field of the reader whose entry this is.
  int InsertLogRow(std::unique_ptr<LogRow> row, int* ref, const std::string& text);

  // Appends the status row (no item) and marks it present.
  void InsertStatusRow();
  bool StatusRowPresent() const { return statusRowPresent_; }
  int StatusRowPosition() const { return statusRowPresent_ ? rows_.Count() - 1 : -1; }
  void SetStatusCell(int column, std::string text);

  // Releases every row, clears the reference time and the status row.
  void RemoveAll();
  void ResetLetters() { letterCounter_ = 0; }

  bool ReferenceTimeSet() const { return referenceSet_; }
  LogTime ReferenceTime() const { return referenceTime_; }

  const LogRowList& Rows() const { return rows_; }
  // Rows that carry an item (every row but the status row).
  int EventRowCount() const { return rows_.Count() - (statusRowPresent_ ? 1 : 0); }

 private:
  void DateChain(LogRow& row, int* ref);
  int FindPosition(const LogRow& row, const std::string& text, int* merge) const;
  void InsertRowAt(int position, std::unique_ptr<LogRow> item);
  std::unique_ptr<LogRow> RemoveRowAt(int position);
  void SetCell(int position, int column, std::string text);
  bool IsDated(int position) const;

  std::vector<ModuleLogReader>& readers_;
  ParameterDescribers describers_;
  LogListObserver* observer_ = nullptr;
  LogRowList rows_;
  bool statusRowPresent_ = false;
  bool referenceSet_ = false;
  LogTime referenceTime_;
  uint32_t letterCounter_ = 0;
};

}  // namespace kestrava
