#pragma once
// The reads the driver makes beside the poll cycle, once per connection: the firmware
// text of every module (the module information's firmware step, 0x46 -> 0x47), the
// maker's information of the module the top level describes (0x48 -> 0x49), and the
// input thresholds of the inverter parameters of that module (a parameter read, 0x3C
// from index 0 -> 0x3E records; InputLowStopLevel is index 0, InputHighStopLevel
// index 4). Every request only reads; each is tried kAttempts times and then given up.
// One request is out at a time, queued with the priority of a parameter read.
// Belongs to the driver's loop (the UI thread of the core).

#include <array>
#include <cstdint>

#include "link/LinkClient.h"
#include "monitor/CycleReport.h"
#include "nut/NutVariables.h"

namespace kestrava {

class CLinkEngine;

class NutDeviceReads : public LinkClient {
 public:
  static constexpr int kAttempts = 3;

  // `engine` must outlive the object.
  NutDeviceReads(UiQueue& queue, CLinkEngine& engine);
  ~NutDeviceReads() override;

  // A new connection: everything is read again. `timeoutMs` is its time-out T.
  void Reset(int timeoutMs);
  // Reads what is still missing of the modules that answered in `cycle`.
  void Want(const CycleReport& cycle);

  // What has been read; the identification text is the caller's (the poll cycle has it).
  const NutDeviceInfo& Info() const { return info_; }
  // True when nothing is left to read of the modules that answered in the last cycle
  // given to Want (read or given up).
  bool Finished() const {
    int module = 0;
    return Next(module) == Read::None;
  }
  // The module the top level describes: the lowest-numbered one that answered first; 0
  // while none has.
  int TopModule() const { return top_; }

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

 private:
  enum class Read { Firmware, Maker, Thresholds, None };
  // The next read due, with its module in `module`.
  Read Next(int& module) const;
  void QueueNext();
  // Takes the reply `frame` of the read under way; false when it is not its answer.
  bool Take(const uint8_t* frame);
  void Done();

  CLinkEngine& engine_;
  int timeoutMs_ = 500;
  NutDeviceInfo info_;
  std::array<bool, CycleReport::kUnitCount> answering_{};
  std::array<bool, CycleReport::kUnitCount> firmwareDone_{};
  bool makerDone_ = false;
  bool thresholdsDone_ = false;
  int top_ = 0;
  Read current_ = Read::None;  // the read of the last request
  bool outstanding_ = false;
  int currentModule_ = 0;
  int failures_ = 0;
  uint8_t tag_ = 0;
  uint8_t request_[16] = {};
  uint8_t reply_[600] = {};
};

}  // namespace kestrava
