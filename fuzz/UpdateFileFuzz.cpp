// The update file's check over arbitrary file bytes, through Load (the bytes sit in an
// in-memory file opened by its path) and through Take. Both must come to the same
// verdict, and so must a second load. A file that loads must be walkable as the update
// procedure walks it: from the data's beginning, records of 41 bytes up to each
// segment's terminator, then the checksum, every record inside the file, the segments
// ending exactly at its end; the count of those records is the count the load reports.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "link/Frame.h"
#include "update/UpdateFile.h"

namespace kestrava {
namespace {

// One in-memory file for the whole run, refilled with each input.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("update-file", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    FUZZ_REQUIRE(fd_ >= 0);
  }
  const std::string& Fill(const uint8_t* data, size_t size) {
    FUZZ_REQUIRE(::ftruncate(fd_, 0) == 0);
    size_t done = 0;
    while (done < size) {
      const ssize_t put = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      FUZZ_REQUIRE(put > 0);
      done += static_cast<size_t>(put);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

struct Verdict {
  std::optional<StringId> failure;
  std::string description;
  size_t dataBegin = 0;
  size_t dataEnd = 0;
  size_t records = 0;
  size_t progressUnits = 0;
  std::vector<uint8_t> contents;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

Verdict VerdictOf(const UpdateFile& file, std::optional<StringId> failure) {
  return Verdict{failure, file.Description(), file.DataBegin(), file.DataEnd(), file.RecordCount(),
                 file.ProgressUnits(), file.Contents()};
}

void CheckLoaded(const UpdateFile& file, const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& bytes = file.Contents();
  FUZZ_REQUIRE(bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data));
  // Header, description with its zero, then data.
  const size_t begin = file.DataBegin();
  FUZZ_REQUIRE(begin > UpdateFile::kHeaderSize && begin <= UpdateFile::kHeaderSize + UpdateFile::kDescriptionWindow);
  FUZZ_REQUIRE(begin < file.DataEnd() && file.DataEnd() == size);
  FUZZ_REQUIRE(bytes[begin - 1] == 0);
  FUZZ_REQUIRE(file.Description().size() == begin - 1 - UpdateFile::kHeaderSize);
  FUZZ_REQUIRE(file.Description().find('\0') == std::string::npos);
  FUZZ_REQUIRE(std::memcmp(file.Description().data(), bytes.data() + UpdateFile::kHeaderSize, file.Description().size()) == 0);
  // The segments as the update procedure sends them.
  size_t records = 0;
  size_t at = begin;
  while (at < size) {
    const size_t segment = at;
    FUZZ_REQUIRE(bytes[at] != UpdateFile::kTerminator);
    while (at < size && bytes[at] != UpdateFile::kTerminator) {
      FUZZ_REQUIRE(at + UpdateFile::kRecordSize <= size);
      at += UpdateFile::kRecordSize;
      ++records;
    }
    FUZZ_REQUIRE(at + UpdateFile::kSegmentTrailer <= size);
    at += UpdateFile::kSegmentTrailer;
    FUZZ_REQUIRE(Crc16(bytes.data() + segment, bytes.data() + at) == 0);
  }
  FUZZ_REQUIRE(at == size);
  FUZZ_REQUIRE(records == file.RecordCount() && records > 0);
  FUZZ_REQUIRE(file.ProgressUnits() == (size - begin) / UpdateFile::kProgressUnit);
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  static MemoryFile memory;
  const std::string& path = memory.Fill(data, size);

  UpdateFile file;
  const std::optional<StringId> loaded = file.Load(path);
  FUZZ_REQUIRE(!loaded || *loaded == IDS_UPDATE_UNKNOWN_FORMAT || *loaded == IDS_FILE_READ_FAILED);
  FUZZ_REQUIRE(loaded.has_value() != file.IsLoaded());
  if (loaded) {
    // Nothing of a refused file is kept.
    FUZZ_REQUIRE(file.Contents().empty() && file.Description().empty() && file.RecordCount() == 0);
  } else {
    CheckLoaded(file, data, size);
  }
  const Verdict first = VerdictOf(file, loaded);

  // Loading again, over the file loaded before, and taking the bytes from memory.
  FUZZ_REQUIRE(VerdictOf(file, file.Load(path)) == first);
  UpdateFile taken;
  const std::optional<StringId> tookFailure = taken.Take(std::vector<uint8_t>(data, data + size));
  if (size <= UpdateFile::kMaxFileSize) FUZZ_REQUIRE(VerdictOf(taken, tookFailure) == first);
  return 0;
}
