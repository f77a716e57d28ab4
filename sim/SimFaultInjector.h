#pragma once
// Turns each reply frame into what actually goes on the line, by the fault rates:
// nothing (dropped), the frame with one byte changed (its CRC then fails), with another
// unit's source address (CRC made to fit), held back past any time-out, cut into pieces
// with pauses, or preceded by line noise (which carries false sync bytes only when
// asked to). It counts every fault it injects.
// Thread-safe: the server thread shapes replies while the control may change the rates
// and read the counts.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimHandler.h"
#include "sim/SimOptions.h"
#include "sim/SimRandom.h"

namespace kestrava::sim {

// Bytes to write once `afterMs` have passed since the previous piece was written.
struct SimLinePiece {
  int afterMs = 0;
  std::vector<uint8_t> bytes;
};

// How many replies were shaped and how many of them met each fault (a reply may meet
// several); `vanished` counts the port's disappearances.
struct SimFaultCounts {
  uint64_t replies = 0;
  uint64_t dropped = 0;
  uint64_t corrupted = 0;
  uint64_t delayed = 0;
  uint64_t split = 0;
  uint64_t foreign = 0;
  uint64_t noise = 0;
  uint64_t vanished = 0;
};

// "replies 10 dropped 1 corrupted 0 delayed 0 split 2 foreign 0 noise 1 vanished 0"
std::string FaultCountsText(const SimFaultCounts& counts);

class SimFaultInjector {
 public:
  SimFaultInjector(const SimFaultRates& rates, uint64_t seed);

  // The pieces that carry `reply` (none when it is dropped).
  std::vector<SimLinePiece> Shape(const SimFrame& reply);

  // Changes one rate by name: drop, corrupt, delay, split, foreign or noise. An empty
  // text on success, else why not.
  std::string SetRate(const std::string& name, double rate);
  SimFaultRates rates() const;

  // The port has vanished (the server closed it).
  void NoteVanished();
  SimFaultCounts counts() const;

 private:
  // One burst of line noise: 1 .. 12 random bytes; with noiseSync one of them is a false
  // sync byte followed by a length byte. Under mutex_.
  std::vector<uint8_t> Noise();

  mutable std::mutex mutex_;
  SimFaultRates rates_;  // guarded by mutex_
  SimFaultCounts counts_;  // guarded by mutex_
  SimRandom random_;     // guarded by mutex_
};

}  // namespace kestrava::sim
