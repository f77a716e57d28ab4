/*
 * Appends trend cycles as CSV rows to a regular file, either new or already starting with the same
 * header line. Open checks the file and writes or compares the header; AppendCycle then gathers
 * rows in a buffer, which Flush writes out once the flush interval has passed or on Close. The
 * first failed write closes the descriptor and stores the error, and later calls write nothing.
 */
#include "trend/TrendCsvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

// Falls back to the bare path when formatting yields no text.
std::string Message(StringId id, const std::string& path, const char* reason = nullptr) {
  const auto text = reason != nullptr ? Format(Text(id), path, reason) : Format(Text(id), path);
  return text.value_or(path);
}

// A field as CSV carries it: quoted when it holds a separator, a quote or a line end.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // Quotes inside are doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Rounds towards negative infinity, where plain division rounds towards zero; b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

std::string TrendCsvFile::HeaderLine() {
  std::string line = "time,unit,unit_name";
  for (const TrendQuantityInfo& info : TrendQuantities()) line += std::string(",") + info.csvName;
  return line;
}

std::string TrendCsvFile::LocalTime(int64_t timeMs) {
  const int64_t seconds = FloorDiv(timeMs, 1000);
  // Stays within 0 to 999 even before the epoch: timeMs -1 gives second -1 and 999 ms.
  const int millis = static_cast<int>(timeMs - seconds * 1000);
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::string();
  // The sign is printed apart from the digits, because an offset of -30 minutes has hour 0 and
  // would lose it: -00:30.
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return text;
}

std::string TrendCsvFile::Row(const std::string& time, int unit, const TrendRawValues& values) {
  std::string row = time + "," + std::to_string(unit) + "," + Field(ModuleName(unit, kNameList));
  for (size_t q = 0; q < kTrendQuantityCount; ++q) {
    row += ',';
    // A gap leaves its field empty but keeps the comma, so later columns stay under their
    // headings.
    if (values[q] != kTrendGap) row += PhysicalText(static_cast<TrendQuantity>(q), values[q]);
  }
  return row;
}

std::unique_ptr<TrendCsvFile> TrendCsvFile::Open(const std::string& path, const TrendClock& clock,
                                                 std::string* error) {
  const auto fail = [&](int fd, std::string message) -> std::unique_ptr<TrendCsvFile> {
    if (fd >= 0) ::close(fd);
    if (error != nullptr) *error = std::move(message);
    return nullptr;
  };
  // Anything that is not a regular file is refused before it is opened: opening a
  // device can already act on it.
  struct stat before {};
  // A failing stat, as for a file not there yet, passes on to open, which creates it or reports
  // the reason.
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
    return fail(-1, Message(IDS_TREND_CSV_NOT_REGULAR, path));
  // Reading is needed to compare the header; O_APPEND puts each write at the current end.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return fail(-1, Message(IDS_TREND_CSV_OPEN_FAILED, path, std::strerror(errno)));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(fd, Message(IDS_TREND_CSV_OPEN_FAILED, path, std::strerror(errno)));
  // Checked again on the descriptor, since the path may have changed between stat and open.
  if (!S_ISREG(opened.st_mode)) return fail(fd, Message(IDS_TREND_CSV_NOT_REGULAR, path));

  const std::string header = HeaderLine() + "\n";
  bool rowCutShort = false;
  if (opened.st_size > 0) {
    // Continued only when its first line is our header.
    std::string first(header.size(), '\0');
    const ssize_t got = ::pread(fd, first.data(), first.size(), 0);
    if (got < 0) return fail(fd, Message(IDS_TREND_CSV_READ_FAILED, path, std::strerror(errno)));
    // A file shorter than the header is refused too.
    if (static_cast<size_t>(got) != header.size() || first != header)
      return fail(fd, Message(IDS_TREND_CSV_FOREIGN, path));
    // A row cut short by a kill or a full disk ends at once, so that ours start on a
    // line of their own.
    char last = '\n';
    rowCutShort = ::pread(fd, &last, 1, opened.st_size - 1) == 1 && last != '\n';
  }
  // Later failures pass -1 to fail, because the destructor closes the descriptor.
  std::unique_ptr<TrendCsvFile> file(new TrendCsvFile(fd, path, clock));  // owns fd from here
  if (opened.st_size == 0 && !file->WriteAll(header))
    return fail(-1, Message(IDS_TREND_CSV_OPEN_FAILED, path, std::strerror(errno)));
  if (rowCutShort) file->buffer_.push_back('\n');
  return file;
}

TrendCsvFile::TrendCsvFile(int fd, std::string path, const TrendClock& clock)
    : fd_(fd), path_(std::move(path)), clock_(clock), lastWriteMs_(clock.NowMs()), seen_(CycleReport::kUnitCount) {}

TrendCsvFile::~TrendCsvFile() { Close(); }

bool TrendCsvFile::WriteAll(const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t moved = ::write(fd_, bytes.data() + written, bytes.size() - written);
    // An interrupted write is repeated from the same position; a partial one continues after the
    // bytes taken.
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      // Gives callers an errno to report, as a write of zero bytes sets none.
      if (moved == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(moved);
  }
  return true;
}

bool TrendCsvFile::Flush() {
  if (fd_ < 0) return !Failed();
  lastWriteMs_ = clock_.NowMs();
  if (buffer_.empty()) return true;
  const bool written = WriteAll(buffer_);
  // Emptied on failure too, so rows not written are dropped rather than retried.
  buffer_.clear();
  if (written) return true;
  // Built before close, which could overwrite errno.
  error_ = Message(IDS_TREND_CSV_WRITE_FAILED, path_, std::strerror(errno));
  ::close(fd_);
  fd_ = -1;
  return false;
}

bool TrendCsvFile::FlushIfDue() {
  const int64_t now = clock_.NowMs();
  // A clock set back counts as due, so that it cannot hold the rows back.
  if (now - lastWriteMs_ < kFlushIntervalMs && now >= lastWriteMs_) return !Failed();
  return Flush();
}

bool TrendCsvFile::AppendCycle(int64_t timeMs, const TrendCycleValues& cycle) {
  if (fd_ < 0) return !Failed();
  const std::string time = LocalTime(timeMs);
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit) {
    const bool reported = HasTrendValue(cycle[unit]);
    // A unit gets no rows until its first value; from then on it has one every cycle, with empty
    // fields while it is silent.
    if (!reported && !seen_[unit]) continue;
    seen_[unit] = true;
    buffer_ += Row(time, unit, cycle[unit]);
    buffer_ += '\n';
  }
  return FlushIfDue();
}

bool TrendCsvFile::Close() {
  const bool flushed = Flush();
  // A failed Flush has already closed the descriptor and set it to -1, so it is not closed twice.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return flushed;
}

}  // namespace kestrava
