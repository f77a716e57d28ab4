/*
 * Builds moments from local clock readings, copies a list's four columns as texts, and keeps a
 * second copy from change reports alone. Comparing the two copies shows whether the changes were
 * reported at the right positions and in the right order. The observer starts empty, so it has to
 * watch a list from before its first row.
 */
#pragma once
// Helpers of the event list tests: local moments, the list's texts, and an observer
// that mirrors every reported change so that a test can check the screen would agree.

#include <time.h>

#include <array>
#include <string>
#include <vector>

#include "eventlog/EventLogList.h"
#include "eventlog/LogListObserver.h"

namespace kestrava::test {

using RowTexts = std::array<std::string, 4>;

inline LogTime LocalMoment(int hour, int minute, int second, uint32_t micros, int day = 18) {
  tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime find out whether summer time applies.
  t.tm_isdst = -1;
  return LogTime{static_cast<int64_t>(mktime(&t)), micros};
}

inline std::vector<RowTexts> ListTexts(const LogRowList& rows) {
  std::vector<RowTexts> out;
  for (int i = 0; i < rows.Count(); ++i) {
    out.push_back({rows.Cell(i, 0), rows.Cell(i, 1), rows.Cell(i, 2), rows.Cell(i, 3)});
  }
  return out;
}

class MirrorObserver : public LogListObserver {
 public:
  explicit MirrorObserver(const LogRowList& rows) : rows_(rows) {}
  // Reads the texts back from the list, so the row must already be in place, with its cells filled
  // or reported afterwards through CellChanged.
  void RowInserted(int position) override {
    mirror.insert(mirror.begin() + position, RowTexts{rows_.Cell(position, 0), rows_.Cell(position, 1),
                                                      rows_.Cell(position, 2), rows_.Cell(position, 3)});
  }
  void RowRemoved(int position) override { mirror.erase(mirror.begin() + position); }
  void CellChanged(int position, int column) override { mirror.at(position)[column] = rows_.Cell(position, column); }
  void ColumnChanged(int first, int last, int column) override {
    for (int at = first; at <= last; ++at) CellChanged(at, column);
  }
  void AllRowsRemoved() override { mirror.clear(); }
  std::vector<RowTexts> mirror;

 private:
  const LogRowList& rows_;
};

}  // namespace kestrava::test
