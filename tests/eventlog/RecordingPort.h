#pragma once
// A serial port that passes everything through to a real one and keeps a copy of every
// event log request written (commands 0x66 and 0x68). Thread-safe copy; the port itself
// belongs to the link engine's worker.

#include <memory>
#include <mutex>
#include <vector>

#include "link/SerialPort.h"

namespace kestrava::test {

class LogRequests {
 public:
  void Add(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> frames_;
};

class RecordingPort : public SerialPort {
 public:
  RecordingPort(std::unique_ptr<SerialPort> inner, LogRequests& requests) : inner_(std::move(inner)), requests_(requests) {}
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    return inner_->Read(data, length, timeoutMs, wakeFd);
  }
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    if (length >= 7 && data[0] == 0xEF && (data[4] == 0x66 || data[4] == 0x68)) requests_.Add(data, length);
    return inner_->Write(data, length, timeoutMs, wakeFd);
  }
  bool Purge() override { return inner_->Purge(); }
  bool Flush() override { return inner_->Flush(); }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<SerialPort> inner_;
  LogRequests& requests_;
};

}  // namespace kestrava::test
