#pragma once
// Prints texts on a descriptor (standard output) from a thread of its own, so that a
// reader that does not keep up, or a pipe nobody reads, never holds the caller: the
// caller goes on with its cycles and the trend file with its rows. While one text is
// being written, a newer one replaces the one that waits, so that a reader that falls
// behind gets the newest text when it is ready; each text is written whole. Thread-safe.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestrava {

class BackgroundPrinter {
 public:
  // Writes to `fd`, which must stay open while the printer lives; not closed here.
  explicit BackgroundPrinter(int fd);
  // Finish(), then the thread ends.
  ~BackgroundPrinter();
  BackgroundPrinter(const BackgroundPrinter&) = delete;
  BackgroundPrinter& operator=(const BackgroundPrinter&) = delete;

  // Hands `text` over to be written; returns at once.
  void Print(std::string text);
  // Waits until the text handed over last has been written (or its write failed), for as
  // long as the reader takes.
  void Finish();

 private:
  void WriteTexts();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> waiting_;  // guarded by mutex_
  bool writing_ = false;                // guarded by mutex_
  bool stopping_ = false;               // guarded by mutex_
  std::thread thread_;
};

}  // namespace kestrava
