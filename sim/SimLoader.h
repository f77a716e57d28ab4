#pragma once
// The loader of the module that sits at the update address 0xFB: takes a firmware image
// segment by segment (records laid out in SimLoaderImage.h) and restarts the module.
// The module's way into it (0x6E, 0x03 at its own address) is SimLoaderEntry.
//
// The loader's state is the reply code of its answers and of the status poll:
//   14 0x0E ready for a segment's header     20 0x14 segment numbering does not fit the image
//   15 0x0F erasing the segment's region     21 0x15 programming failed
//   16 0x10 record programmed                22 0x16 erasing failed
//   17 0x11 bad record (check, kind, address, sequence, region check)
//   18 0x12 image made for another product   23 0x17 segment complete, firmware complete
//   19 0x13 region outside program memory    24 0x18 segment complete, firmware incomplete
//                                               (also: no firmware at all)
// Commands at 0xFB:
//   0x0A            start a segment -> 0x0E
//   0x0B, 8 bytes   status poll -> the state code (answered while erasing too)
//   0x0B, none      update step: the state code
//   0x0C, 41 bytes  one record -> 0x0F (header taken, erasing), 0x10, 0x17/0x18 after the
//                   segment's last record, or an error state 0x11 .. 0x15
//   0x0D            restart -> 0x19; the module then runs its firmware at its own address,
//                   or, with no complete firmware, comes back into its loader (state 24)
// While erasing (eraseMs after the header) update steps get no answer. A record sent again
// after a lost answer (the same bytes as the last one taken) gets the same answer again.
// An error state stays until the next 0x0A.
//
// Not thread-safe: used under the simulator's lock; `clock` must outlive the loader.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/SimHandler.h"
#include "sim/SimLoaderImage.h"

namespace kestrava::sim {

class SimClock;

struct SimLoaderOptions {
  uint16_t productCode = 0x4B53;
  uint32_t memoryStart = 0x00010000;  // program memory the images may write: [start, end)
  uint32_t memoryEnd = 0x00100000;  // room for the program of the largest update file
  int eraseMs = 2500;
  uint16_t firmwareVersion = 0x0203;  // what the modules run at the start
};

// What the loader needs of the power system.
struct SimLoaderHooks {
  std::function<int()> module;    // the module (1 .. 20) now in the loader, 0 none
  std::function<void()> restart;  // the module leaves the loader and starts its firmware
};

enum class SimLoaderFault { None, Erase, Program };

class SimLoader final : public SimHandler {
 public:
  SimLoader(const SimClock& clock, const SimLoaderOptions& options, SimLoaderHooks hooks);

  // Answers 0x0A .. 0x0D addressed to 0xFB while a module is in the loader.
  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

  // `module` has just come into its loader (by 0x03 or from outside): the loader starts
  // in state 23 when its firmware is complete, otherwise 24.
  void OnEntered(int module);

  // The loader's state (14 .. 24), as the poll reports it.
  uint8_t State() const;
  bool Erasing() const;
  // Whether `module`'s firmware is complete, and its version (major << 8 | minor).
  bool FirmwareComplete(int module) const;
  uint16_t FirmwareVersion(int module) const;
  // Makes the next erase or the next programmed record fail once.
  void InjectFault(SimLoaderFault fault) { fault_ = fault; }

 private:
  struct Firmware {
    bool complete = true;
    uint16_t version = 0;
    uint8_t segmentCount = 0;
    uint32_t segmentsDone = 0;  // bit per segment
  };
  struct Segment {
    bool open = false;       // header taken
    uint8_t number = 0;
    uint32_t start = 0;
    uint16_t records = 0;    // data records expected
    uint16_t next = 1;       // sequence number expected
    uint16_t regionCheck = 0;
    uint16_t runningCheck = 0;
    uint16_t version = 0;
  };
  uint8_t TakeRecord(const SimLoaderRecord& record);
  uint8_t TakeHeader(const SimLoaderRecord& record);
  uint8_t TakeData(const SimLoaderRecord& record);
  void Finish();
  Firmware& FirmwareOf(int module);
  Firmware& Current();  // of the module now in the loader
  void Reply(uint8_t code, std::vector<SimFrame>& replies) const;

  const SimClock& clock_;
  SimLoaderOptions options_;
  SimLoaderHooks hooks_;
  std::map<int, Firmware> firmware_;
  Segment segment_;
  uint8_t state_ = 23;
  int64_t eraseUntilMs_ = 0;
  bool eraseFails_ = false;
  SimLoaderRecord lastRecord_{};
  uint8_t lastAnswer_ = 0;  // answer to lastRecord_, 0 when none is repeatable
  SimLoaderFault fault_ = SimLoaderFault::None;
};

}  // namespace kestrava::sim
