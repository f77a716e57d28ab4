/*
 * Writes texts to a descriptor on a separate thread, so that Print need not wait for a slow
 * reader; one mutex-guarded slot holds the next text.
 */
#include "cli/BackgroundPrinter.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kestrava {

BackgroundPrinter::BackgroundPrinter(int fd) : fd_(fd), thread_([this] { WriteTexts(); }) {}

BackgroundPrinter::~BackgroundPrinter() {
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundPrinter::Print(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a text not yet taken: with A being written, printing B and then C may write only A
    // and C.
    waiting_ = std::move(text);
  }
  changed_.notify_all();
}

void BackgroundPrinter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_ && !writing_; });
}

void BackgroundPrinter::WriteTexts() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || waiting_; });
    if (!waiting_) return;  // stopping, and nothing is left to write
    const std::string text = std::move(*waiting_);
    waiting_.reset();
    // Set under the same lock that empties the slot, or Finish could return before this text is
    // written.
    writing_ = true;
    lock.unlock();
    // A reader gone away (or any other failure) ends this text; the next one tries again.
    for (std::string_view rest = text; !rest.empty();) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      // A write may be partial: if 4 of 10 bytes went out, the loop goes on with the other 6.
      rest.remove_prefix(static_cast<size_t>(written));
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace kestrava
