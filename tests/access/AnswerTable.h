#pragma once
// Scripted answers of a device, by a key of the request (its command byte, a parameter
// index): each key has a list of answers used in turn, the last one repeated; an empty
// answer is silence. Thread-safe: set by the test, read by the device's thread.

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "link/ScriptedDevice.h"

namespace kestrava::test {

class AnswerTable {
 public:
  // Replaces the answers of `key` and starts them from the first; an empty list removes them.
  void Set(uint8_t key, std::vector<DeviceAnswer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[key] = std::move(answers);
    used_[key] = 0;
  }
  // The next answer for `key`, nothing when none is set.
  std::optional<DeviceAnswer> Next(uint8_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = table_.find(key);
    if (it == table_.end() || it->second.empty()) return std::nullopt;
    size_t& used = used_[key];
    const DeviceAnswer answer = it->second[std::min(used, it->second.size() - 1)];
    ++used;
    return answer;
  }

 private:
  std::mutex mutex_;
  std::map<uint8_t, std::vector<DeviceAnswer>> table_;
  std::map<uint8_t, size_t> used_;
};

// An answer of one frame written at once.
inline DeviceAnswer Say(const Bytes& frame) { return {DeviceStep{0, frame, 0, false}}; }

}  // namespace kestrava::test
