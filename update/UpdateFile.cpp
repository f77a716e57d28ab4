#include "update/UpdateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "link/Frame.h"

namespace kestrava {

namespace {

constexpr char kHeader[UpdateFile::kHeaderSize + 1] = "Loa update v0.11";  // its zero byte is the 17th

// Closes the descriptor on every way out of Load.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Reads exactly `size` bytes into `buffer`; false on an error or an early end.
bool ReadWhole(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The position after the description's zero byte, or nothing when the description has
// no zero within its window or no data follows it.
std::optional<size_t> FindDataBegin(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < UpdateFile::kHeaderSize) return std::nullopt;
  if (!std::equal(kHeader, kHeader + UpdateFile::kHeaderSize, bytes.begin())) return std::nullopt;
  const auto text = bytes.begin() + UpdateFile::kHeaderSize;
  const size_t window = std::min(bytes.size() - UpdateFile::kHeaderSize, UpdateFile::kDescriptionWindow);
  const auto zero = std::find(text, text + static_cast<std::ptrdiff_t>(window), uint8_t{0});
  if (zero == text + static_cast<std::ptrdiff_t>(window)) return std::nullopt;
  const size_t dataBegin = static_cast<size_t>(zero - bytes.begin()) + 1;
  if (dataBegin >= bytes.size()) return std::nullopt;
  return dataBegin;
}

// The number of records when the segments from `dataBegin` fill the rest of the file
// exactly, none is empty and every one's checksum holds; otherwise nothing.
std::optional<size_t> CountSoundRecords(const std::vector<uint8_t>& bytes, size_t dataBegin) {
  const size_t end = bytes.size();
  size_t records = 0;
  size_t start = dataBegin;
  while (start < end) {
    if (bytes[start] == UpdateFile::kTerminator) return std::nullopt;  // a segment without records
    size_t p = start;
    do {
      p += UpdateFile::kRecordSize;
      ++records;
      if (p >= end) return std::nullopt;
    } while (bytes[p] != UpdateFile::kTerminator);
    p += UpdateFile::kSegmentTrailer;
    if (p > end) return std::nullopt;
    if (Crc16(bytes.data() + start, bytes.data() + p) != 0) return std::nullopt;
    start = p;
  }
  return records;
}

}  // namespace

std::optional<StringId> UpdateFile::Load(const std::string& path) {
  Release();
  // Not blocking: a named pipe must not hold the program up at the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return IDS_FILE_OPEN_FAILED;
  const FileCloser closer(fd);
  struct stat status {};
  const bool statted = ::fstat(fd, &status) == 0;
  if (statted && S_ISDIR(status.st_mode)) return IDS_FILE_OPEN_FAILED;  // a folder opens, but not as a file
  // Only a regular file has a size to read; anything else is refused as unreadable.
  if (!statted || !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<uint64_t>(status.st_size) > kMaxFileSize) {
    return IDS_FILE_READ_FAILED;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return IDS_NO_MEMORY;
  }
  if (!ReadWhole(fd, bytes.data(), bytes.size())) return IDS_FILE_READ_FAILED;
  return Take(std::move(bytes));
}

std::optional<StringId> UpdateFile::Take(std::vector<uint8_t> contents) {
  Release();
  if (contents.size() > kMaxFileSize) return IDS_FILE_READ_FAILED;
  const std::optional<size_t> dataBegin = FindDataBegin(contents);
  const std::optional<size_t> records = dataBegin ? CountSoundRecords(contents, *dataBegin) : std::nullopt;
  if (!records) return IDS_UPDATE_UNKNOWN_FORMAT;
  description_.assign(contents.begin() + kHeaderSize, contents.begin() + static_cast<std::ptrdiff_t>(*dataBegin - 1));
  dataBegin_ = *dataBegin;
  recordCount_ = *records;
  contents_ = std::move(contents);
  return std::nullopt;
}

void UpdateFile::Release() {
  std::vector<uint8_t>().swap(contents_);
  description_.clear();
  dataBegin_ = 0;
  recordCount_ = 0;
}

}  // namespace kestrava
