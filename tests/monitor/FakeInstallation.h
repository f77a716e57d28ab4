#pragma once
// The device side for the main window's tests: a small power system behind a scripted
// pseudo-terminal. It answers the poll commands from its settings (which units the
// system reports, which are silent, what they identify as), records every poll with
// the moment it arrived, and lets a test replace the answer of any unit.
// Thread-safe: Answer runs on the device thread, everything else on the test's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StatusFrames.h"
#include "link/Frame.h"
#include "link/ScriptedDevice.h"

namespace kestrava::test {

struct Poll {
  uint8_t unit = 0;     // logical address (phase shift undone)
  uint8_t command = 0;
  std::chrono::steady_clock::time_point at;
};

class FakeInstallation {
 public:
  using Responder = std::function<std::vector<FrameBytes>(uint8_t command)>;

  // Link byte of unit i (1 .. 21) at index i - 1; units beyond are absent, out of the system.
  void SetLinks(std::vector<uint8_t> links) {
    std::lock_guard<std::mutex> lock(mutex_);
    links_ = std::move(links);
  }
  // Only these units (logical addresses) answer; every other one is silent.
  void AnswerOnly(std::set<uint8_t> units) {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = std::move(units);
  }
  void SetSilent(uint8_t unit, bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (silent) silent_.insert(unit); else silent_.erase(unit);
  }
  // Replaces the answers of `unit` (logical address); an empty responder restores them.
  void SetResponder(uint8_t unit, Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (responder) responders_[unit] = std::move(responder); else responders_.erase(unit);
  }
  void SetPhase(uint8_t phase) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
  }

  std::vector<Poll> Polls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
  }
  size_t PollCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_.size();
  }
  // Physical destinations as they arrived (phase shift applied).
  std::vector<uint8_t> Destinations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return destinations_;
  }

  DeviceScript Script() {
    return [this](const Bytes& request) { return Answer(request); };
  }

 private:
  DeviceAnswer Answer(const Bytes& request) {
    if (IsProbe(request) || request.size() < kMinFrameLength) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    const uint8_t destination = request[2];
    const uint8_t unit = UnshiftSource(destination, phase_);
    const uint8_t command = request[4];
    polls_.push_back(Poll{unit, command, std::chrono::steady_clock::now()});
    destinations_.push_back(destination);
    if (answering_.count(unit) == 0 || silent_.count(unit) != 0) return {};
    std::vector<FrameBytes> replies;
    if (const auto it = responders_.find(unit); it != responders_.end()) {
      Responder responder = it->second;
      lock.unlock();
      replies = responder(command);
      lock.lock();
    } else {
      replies = Standard(unit, command);
    }
    DeviceStep step;
    for (FrameBytes& frame : replies) {
      frame[3] = destination;  // the source as the shifted address it was reached at
      WriteFrameCrc(frame.data());
      step.bytes.insert(step.bytes.end(), frame.begin(), frame.end());
    }
    if (step.bytes.empty()) return {};
    return DeviceAnswer{step};
  }

  // Under the lock.
  std::vector<FrameBytes> Standard(uint8_t unit, uint8_t command) {
    if (unit == 0xFF) {
      if (command != 0x61) return {};
      std::vector<uint8_t> events(links_.size(), 0x96);
      return {SystemFrame(0x62, links_, events)};
    }
    if (command == 0x01) return {IdentificationFrame(unit, "SN-" + std::to_string(unit))};
    if (command == 0x63) {
      if (unit == 0xF9) return {ReplyFrame(unit, 0x77, 19, {{6, 0x96}})};
      if (unit == 0xFA) return {ReplyFrame(unit, 0x65, 41, {{17, 2}})};
      return {InverterFrame(unit, InverterFields{})};
    }
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<uint8_t> links_;
  std::set<uint8_t> answering_;
  std::set<uint8_t> silent_;
  std::map<uint8_t, Responder> responders_;
  uint8_t phase_ = 0;
  std::vector<Poll> polls_;
  std::vector<uint8_t> destinations_;
};

}  // namespace kestrava::test
