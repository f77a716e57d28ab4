#pragma once
// The PC's end of a simulator's pseudo-terminal for tests: opens the slave path in raw
// mode, writes request frames and reads replies with generous deadlines.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Frame.h"

namespace kestrava::sim::test {

class PtyClient {
 public:
  explicit PtyClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios raw{};
    if (tcgetattr(fd_, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(fd_, TCSANOW, &raw);
    }
  }
  ~PtyClient() {
    if (fd_ >= 0) close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Discards what is waiting and writes `frame`, as the link engine does.
  bool Send(const std::vector<uint8_t>& frame) {
    tcflush(fd_, TCIOFLUSH);
    return write(fd_, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
  }

  // The next frame as it arrived (its CRC is not judged), after skipping bytes before a
  // sync byte into `skipped`; empty when none is complete within `timeoutMs`.
  std::vector<uint8_t> ReadFrame(int timeoutMs = 5000, std::vector<uint8_t>* skipped = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (!pending_.empty() && pending_[0] != kFrameSync) {
        if (skipped != nullptr) skipped->push_back(pending_[0]);
        pending_.erase(pending_.begin());
      }
      if (pending_.size() >= 2 && pending_[1] >= kMinFrameLength && pending_.size() >= pending_[1]) {
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + pending_[1]);
        pending_.erase(pending_.begin(), pending_.begin() + pending_[1]);
        return frame;
      }
      if (!ReadSome(deadline)) return {};
    }
  }

  // True when the other side goes away (hang-up or read error) within `timeoutMs`.
  bool WaitHangUp(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
        uint8_t byte[64];
        const ssize_t n = read(fd_, byte, sizeof byte);
        if (n <= 0) return true;
      }
    }
    return false;
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t bytes[600];
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n <= 0) return false;
    pending_.insert(pending_.end(), bytes, bytes + n);
    return true;
  }

  int fd_ = -1;
  std::vector<uint8_t> pending_;
};

}  // namespace kestrava::sim::test
