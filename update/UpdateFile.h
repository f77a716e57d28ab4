#pragma once
// UpdateFile: a firmware update file ("loa") read whole into memory and checked before
// anything of it is sent to a module.
//
//   offset   length   field
//   0        17       "Loa update v0.11" and a zero byte
//   17       n + 1    description: n bytes of text (code page 1251) and a zero byte, n <= 999
//   18 + n   ...      one or more segments back to back, the last ending at the end of the file
//
//   segment: k records of 41 bytes (k >= 1; no record begins with 0xFF), the terminator
//            0xFF, and the Crc16 of the records and the terminator, low byte first
//
// The records are opaque: each travels unchanged as the payload of one programming
// request. Not thread-safe; owned by the update procedure on the UI thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/StringTable.h"

namespace kestrava {

class UpdateFile {
 public:
  static constexpr size_t kMaxFileSize = 1000000;
  static constexpr size_t kHeaderSize = 17;
  static constexpr size_t kDescriptionWindow = 1000;  // bytes after the header that may hold its zero
  static constexpr size_t kRecordSize = 41;
  static constexpr size_t kSegmentTrailer = 3;         // terminator and checksum
  static constexpr uint8_t kTerminator = 0xFF;
  static constexpr size_t kProgressUnit = 8;           // bytes of data per step of the progress bar

  // Reads the file at `path` whole and checks it. Nothing on success; otherwise the id
  // of the message to show (IDS_FILE_OPEN_FAILED, also for a folder, IDS_FILE_READ_FAILED,
  // IDS_NO_MEMORY, IDS_UPDATE_UNKNOWN_FORMAT), and nothing of the file is kept.
  // A file loaded before is released first in either case.
  std::optional<StringId> Load(const std::string& path);
  // Checks `contents` as Load checks a file's bytes and keeps them on success.
  std::optional<StringId> Take(std::vector<uint8_t> contents);
  // Forgets the file.
  void Release();

  bool IsLoaded() const { return !contents_.empty(); }
  const std::vector<uint8_t>& Contents() const { return contents_; }
  // The description as the file holds it (code page 1251 bytes, without its zero).
  const std::string& Description() const { return description_; }
  // Offsets of the first record of the first segment and of the end of the file.
  size_t DataBegin() const { return dataBegin_; }
  size_t DataEnd() const { return contents_.size(); }
  // Records of all segments together.
  size_t RecordCount() const { return recordCount_; }
  // Progress units (8 bytes each) from data begin to `position`.
  size_t ProgressAt(size_t position) const { return (position - dataBegin_) / kProgressUnit; }
  size_t ProgressUnits() const { return ProgressAt(DataEnd()); }

 private:
  std::vector<uint8_t> contents_;
  std::string description_;
  size_t dataBegin_ = 0;
  size_t recordCount_ = 0;
};

}  // namespace kestrava
