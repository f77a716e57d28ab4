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
// The file is appended to, not replaced as the program's other files are: it is a
// running record that must survive the program being killed, and a replacing save fits
// only files written whole. It is opened through the program's file writer
// (app/FileWriter.h): through symbolic links, keeping hard links, owner and mode, and
// refusing what is not a regular file or gives its owner no write permission. A new (or
// empty) file gets the header at once; an existing file whose first line is the same
// header is continued (after a restart); any other file is refused and left untouched.
//
// Rows are buffered and written by the file's own timer at most kFlushDelay after the
// first of them was buffered, whatever the cycles or the caller's thread do meanwhile,
// so that a kill loses at most the rows of the last second (the delay leaves the rest of
// the second to a busy machine); Flush and Close write at once. A failed write (disk
// full) closes the file, keeps its message and writes nothing more.
// Thread-safe in that its timer thread writes while the one thread that uses it (the UI
// thread) goes on; that thread never waits for the disk except in Open, Flush and Close.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "trend/TrendQuantity.h"

namespace kestrava {

class TrendCsvFile {
 public:
  static constexpr std::chrono::milliseconds kFlushDelay{250};

  // Opens `path` for appending. Returns null and fills `error` with a message for the
  // user when the file cannot be opened or is refused.
  static std::unique_ptr<TrendCsvFile> Open(const std::string& path, std::string* error);
  // Writes what is buffered and closes; a failure here is not reported (use Close).
  ~TrendCsvFile();
  TrendCsvFile(const TrendCsvFile&) = delete;
  TrendCsvFile& operator=(const TrendCsvFile&) = delete;

  // The header row, without its line end.
  static std::string HeaderLine();
  // One row, without its line end: the time (as IsoLocalTime gives it), the unit's number and
  // list name, then every quantity of `values` (empty for a gap).
  static std::string Row(const std::string& time, int unit, const TrendRawValues& values);

  // Buffers the rows of one cycle taken at `timeMs`: one for every unit that reported a
  // value, and one with empty quantities for every unit that reported earlier into this
  // file since it was opened but not in this cycle. False once a write has failed (see
  // Error()); nothing is buffered then.
  bool AppendCycle(int64_t timeMs, const TrendCycleValues& cycle);
  // Writes the buffer now; false once a write has failed.
  bool Flush();
  // Writes the buffer and closes the file; false when a write failed (now or before).
  bool Close();

  bool Failed() const;
  // The message of the write that failed, for the user; empty while all is well.
  std::string Error() const;
  const std::string& Path() const { return path_; }

 private:
  TrendCsvFile(int fd, std::string path);
  // Adds `bytes` to the buffer and starts the timer's count when it was empty.
  void Buffer(const std::string& bytes);
  // The timer thread: writes the buffer kFlushDelay after it began to fill.
  void WriteWhenDue();
  // Writes what is buffered; on failure keeps the message and closes the file.
  void WriteBuffer();

  const std::string path_;
  std::vector<bool> seen_;  // units that reported into this file, by ModuleId; the user's thread only

  std::mutex writing_;  // one writer of the file at a time; taken before state_
  int fd_;              // guarded by writing_

  mutable std::mutex state_;
  std::condition_variable wake_;
  std::string buffer_;                                  // guarded by state_
  std::chrono::steady_clock::time_point bufferedSince_;  // guarded by state_
  std::string error_;                                   // guarded by state_
  bool stopping_ = false;                               // guarded by state_
  std::thread timer_;
};

}  // namespace kestrava
