#pragma once
// A serial port between the link engine and the simulator's terminal that records every
// request frame written and can lose the replies to a number of parameter reads (as a
// line that drops them would), so that a test sees exactly which frames a retry sends.
// Thread-safe: the engine's worker uses the port, the test reads what it recorded.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "link/SerialPort.h"

namespace kestrava::test {

class WatchedPort : public SerialPort {
 public:
  explicit WatchedPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

  // The replies to the next `count` parameter read requests (0x3C, 0x3D) are lost.
  void LoseReadReplies(int count) { toLose_ = count; }
  std::vector<std::vector<uint8_t>> Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    if (length >= 5 && data[0] == 0xEF) {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.emplace_back(data, data + length);
      const bool read = data[4] == 0x3C || data[4] == 0x3D;
      losing_ = read && toLose_.load() > 0;
      if (losing_) --toLose_;
    }
    return inner_->Write(data, length, timeoutMs, wakeFd);
  }
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    if (!losing_) return inner_->Read(data, length, timeoutMs, wakeFd);
    // Everything that arrives until the wait is over is thrown away.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return SerialIoResult{};
      const SerialIoResult result = inner_->Read(data, length, static_cast<int>(left.count()), wakeFd);
      if (result.outcome != SerialIoResult::Outcome::Done) return SerialIoResult{result.outcome, 0};
    }
  }
  bool Purge() override { return inner_->Purge(); }
  bool Flush() override { return inner_->Flush(); }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<SerialPort> inner_;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> written_;  // guarded by mutex_
  std::atomic<int> toLose_{0};
  bool losing_ = false;  // worker thread only
};

}  // namespace kestrava::test
