/*
 * Appends recorded cycles as CSV rows to a file, by way of a memory buffer and a timer thread.
 * Open checks or writes the header, AppendCycle formats rows and hands them to Buffer, and
 * WriteWhenDue later calls WriteBuffer, which Flush and Close also call directly. The state_ mutex
 * guards the buffer, the error and the stop flag and is not held during a disk write, so buffering
 * does not wait for the disk. The writing_ mutex guards the descriptor and is taken first where
 * both are needed.
 */
#include "trend/TrendCsvFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "app/CsvText.h"
#include "app/FileWriter.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

// The system's text of error number `error` (thread-safe, unlike strerror).
std::string SystemText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Message(StringId id, const std::string& path, const char* reason = nullptr) {
  const auto text = reason != nullptr ? Format(Text(id), path, reason) : Format(Text(id), path);
  // When the text cannot be formatted, the bare path still gives the user something to go by.
  return text.value_or(path);
}


// Every byte of `bytes`, the rest of a write cut short written again; false with errno.
bool WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t moved = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      // A write that moves nothing does not set errno, and callers build their message from it.
      if (moved == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(moved);
  }
  return true;
}

}  // namespace

std::string TrendCsvFile::HeaderLine() {
  std::string line = "time,unit,unit_name";
  for (const TrendQuantityInfo& info : TrendQuantities()) line += std::string(",") + info.csvName;
  return line;
}

std::string TrendCsvFile::Row(const std::string& time, int unit, const TrendRawValues& values) {
  std::string row = time + "," + std::to_string(unit) + "," + CsvField(ModuleName(unit, kNameList));
  for (size_t q = 0; q < kTrendQuantityCount; ++q) {
    row += ',';
    // The comma is already in place, so a gap leaves an empty field and the later columns keep
    // their positions.
    if (values[q] != kTrendGap) row += PhysicalText(static_cast<TrendQuantity>(q), values[q]);
  }
  return row;
}

std::unique_ptr<TrendCsvFile> TrendCsvFile::Open(const std::string& path, std::string* error) {
  const auto fail = [&](int fd, std::string message) -> std::unique_ptr<TrendCsvFile> {
    // The message was built from errno before this call, so closing the descriptor cannot change
    // the reason it gives.
    if (fd >= 0) ::close(fd);
    if (error != nullptr) *error = std::move(message);
    return nullptr;
  };
  FileWriter writer(path);
  const int fd = writer.OpenForAppending();
  if (fd < 0) {
    return fail(-1, writer.NotARegularFile() ? Message(IDS_TREND_CSV_NOT_REGULAR, path)
                                             : Message(IDS_TREND_CSV_OPEN_FAILED, path, writer.Reason().c_str()));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(fd, Message(IDS_TREND_CSV_OPEN_FAILED, path, SystemText(errno).c_str()));

  const std::string header = HeaderLine() + "\n";
  bool rowCutShort = false;
  if (opened.st_size > 0) {
    // Continued only when its first line is our header.
    std::string first(header.size(), '\0');
    // A file shorter than the header gives a short read and is refused. The comparison includes
    // the line end, so a longer first line that merely begins like ours is refused too.
    const ssize_t got = ::pread(fd, first.data(), first.size(), 0);
    if (got < 0) return fail(fd, Message(IDS_TREND_CSV_READ_FAILED, path, SystemText(errno).c_str()));
    if (static_cast<size_t>(got) != header.size() || first != header)
      return fail(fd, Message(IDS_TREND_CSV_FOREIGN, path));
    // A row cut short by a kill or a full disk ends at once, so that ours start on a
    // line of their own.
    char last = '\n';
    rowCutShort = ::pread(fd, &last, 1, opened.st_size - 1) == 1 && last != '\n';
  }
  if (opened.st_size == 0 && !WriteAll(fd, header))
    return fail(fd, Message(IDS_TREND_CSV_OPEN_FAILED, path, SystemText(errno).c_str()));
  std::unique_ptr<TrendCsvFile> file(new TrendCsvFile(fd, path));  // owns fd from here
  // Nothing else can buffer before Open returns, so this line end goes out ahead of the first row.
  if (rowCutShort) file->Buffer("\n");
  return file;
}

// The thread starts inside the initializer list and uses the mutexes, the buffer and the flag at
// once, so timer_ must stay the last member declared.
TrendCsvFile::TrendCsvFile(int fd, std::string path)
    : path_(std::move(path)), seen_(CycleReport::kUnitCount), fd_(fd), timer_([this] { WriteWhenDue(); }) {}

TrendCsvFile::~TrendCsvFile() { Close(); }

void TrendCsvFile::Buffer(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(state_);
  // Only the first bytes set the clock; later ones must not postpone the write. Rows buffered at 0
  // ms and 200 ms both fall due at 250 ms.
  if (buffer_.empty()) {
    bufferedSince_ = std::chrono::steady_clock::now();
    wake_.notify_one();
  }
  buffer_ += bytes;
}

void TrendCsvFile::WriteWhenDue() {
  // Signals are for the threads that wait for them (a command line's Ctrl-C), not for
  // this one, whenever the file was opened.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(state_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !buffer_.empty(); });
    if (stopping_) return;
    // Only stopping ends this wait early. The thread then leaves without writing, and Close writes
    // what remains after joining it.
    if (wake_.wait_until(lock, bufferedSince_ + kFlushDelay, [this] { return stopping_; })) return;
    // WriteBuffer locks state_ itself, after writing_, so holding it here would deadlock.
    lock.unlock();
    WriteBuffer();
    lock.lock();
  }
}

void TrendCsvFile::WriteBuffer() {
  std::lock_guard<std::mutex> writing(writing_);
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(state_);
    // Taking the whole buffer in one swap keeps state_ locked only briefly, and the next Buffer
    // call finds it empty and starts a new delay.
    bytes.swap(buffer_);
  }
  if (fd_ < 0 || bytes.empty()) return;
  if (WriteAll(fd_, bytes)) return;
  // Built before the close below, which may overwrite errno.
  const std::string message = Message(IDS_TREND_CSV_WRITE_FAILED, path_, SystemText(errno).c_str());
  ::close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(state_);
  error_ = message;
}

bool TrendCsvFile::Failed() const {
  std::lock_guard<std::mutex> lock(state_);
  return !error_.empty();
}

std::string TrendCsvFile::Error() const {
  std::lock_guard<std::mutex> lock(state_);
  return error_;
}

bool TrendCsvFile::Flush() {
  WriteBuffer();
  return !Failed();
}

bool TrendCsvFile::AppendCycle(int64_t timeMs, const TrendCycleValues& cycle) {
  if (Failed()) return false;
  const std::string time = IsoLocalTime(timeMs);
  std::string rows;
  for (int unit = 0; unit < CycleReport::kUnitCount; ++unit) {
    const bool reported = HasTrendValue(cycle[unit]);
    if (!reported && !seen_[unit]) continue;
    seen_[unit] = true;
    rows += Row(time, unit, cycle[unit]);
    rows += '\n';
  }
  if (!rows.empty()) Buffer(rows);
  // True means buffered, not written: if these rows fail on disk, a later AppendCycle, Flush or
  // Close reports it.
  return true;
}

bool TrendCsvFile::Close() {
  {
    std::lock_guard<std::mutex> lock(state_);
    stopping_ = true;
    wake_.notify_one();
  }
  // Joined without state_ held, since the thread needs that mutex to see the flag and return. On a
  // second call, such as the destructor's after an explicit Close, the thread is no longer
  // joinable and fd_ is already -1.
  if (timer_.joinable()) timer_.join();
  WriteBuffer();
  std::lock_guard<std::mutex> writing(writing_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return !Failed();
}

}  // namespace kestrava
