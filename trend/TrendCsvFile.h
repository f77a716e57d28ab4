#pragma once
// The trend file: the recorded cycles as CSV, UTF-8, one header row with the column names
// and their units, then one row per unit and cycle:
//
//   time,unit,unit_name,active_power_W,...,bypass_temperature_degC
//   2026-12-18T21:40:05.123+01:00,3,Модуль 3,1234,1260,5.4,27,230,50.0,229.8,6,45,44,,,,,,,,,
//
// Times are ISO 8601 in local time with the local offset, decimals use '.' whatever the
// locale, and a quantity the unit does not carry or did not report is an empty field.
//
// The file is appended to, not replaced through a temporary file as the program's other
// files are: it is a running record that must survive the program being killed, and
// renaming a whole file into place fits only files written whole. A new (or empty) file
// gets the header at once; an existing file whose first line is the same header is
// continued (after a restart); any other file, and anything that is not a regular file,
// is refused and left untouched. Rows are buffered and written at least once a second
// (on every cycle that finds the last write a second old or more, and on FlushIfDue from a
// host's timer), and on Flush and Close; a kill loses at most the rows of the last second.
// A failed write (disk full) closes the file, keeps its message and writes nothing more.
// Not thread-safe: one thread (the UI thread) uses it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trend/TrendClock.h"
#include "trend/TrendQuantity.h"

namespace kestrava {

class TrendCsvFile {
 public:
  static constexpr int64_t kFlushIntervalMs = 1000;

  // Opens `path` for appending; `clock` (which must outlive the file) times the writes.
  // Returns null and fills `error` with a message for the user when the file cannot be
  // opened or is refused.
  static std::unique_ptr<TrendCsvFile> Open(const std::string& path, const TrendClock& clock, std::string* error);
  // Writes what is buffered and closes; a failure here is not reported (use Close).
  ~TrendCsvFile();
  TrendCsvFile(const TrendCsvFile&) = delete;
  TrendCsvFile& operator=(const TrendCsvFile&) = delete;

  // The header row, without its line end.
  static std::string HeaderLine();
  // One row, without its line end: the time (as LocalTime gives it), the unit's number and
  // list name, then every quantity of `values` (empty for a gap).
  static std::string Row(const std::string& time, int unit, const TrendRawValues& values);
  // `timeMs` (ms since the Unix epoch) as local ISO 8601 with milliseconds and the
  // offset, e.g. "2026-12-18T21:40:05.123+01:00".
  static std::string LocalTime(int64_t timeMs);

  // Adds the rows of one cycle taken at `timeMs`: one for every unit that reported a
  // value, and one with empty quantities for every unit that reported earlier into this
  // file since it was opened but not in this cycle. Writes the buffer when the last write
  // is a second old or more. False once a write has failed (see Error()).
  bool AppendCycle(int64_t timeMs, const TrendCycleValues& cycle);
  // Writes the buffer when the last write is a second old or more; for a host's timer.
  bool FlushIfDue();
  // Writes the buffer now.
  bool Flush();
  // Writes the buffer and closes the file; false when a write failed (now or before).
  bool Close();

  bool Failed() const { return !error_.empty(); }
  // The message of the write that failed, for the user; empty while all is well.
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  TrendCsvFile(int fd, std::string path, const TrendClock& clock);
  bool WriteAll(const std::string& bytes);

  int fd_;
  std::string path_;
  const TrendClock& clock_;
  std::string buffer_;
  int64_t lastWriteMs_;
  std::vector<bool> seen_;  // units that reported into this file, by ModuleId
  std::string error_;
};

}  // namespace kestrava
