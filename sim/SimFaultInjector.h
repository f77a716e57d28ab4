#pragma once
// Turns each reply frame into what actually goes on the line, by the fault rates:
// nothing (dropped), the frame with one byte changed (its CRC then fails), with another
// unit's source address (CRC made to fit), held back past any time-out, cut into pieces
// with pauses, or preceded by line noise that never contains the sync byte.
// Thread-safe: the server thread shapes replies while the control may change the rates.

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

class SimFaultInjector {
 public:
  SimFaultInjector(const SimFaultRates& rates, uint64_t seed);

  // The pieces that carry `reply` (none when it is dropped).
  std::vector<SimLinePiece> Shape(const SimFrame& reply);

  // Changes one rate by name: drop, corrupt, delay, split, foreign or noise. An empty
  // text on success, else why not.
  std::string SetRate(const std::string& name, double rate);
  SimFaultRates rates() const;

 private:
  mutable std::mutex mutex_;
  SimFaultRates rates_;  // guarded by mutex_
  SimRandom random_;     // guarded by mutex_
};

}  // namespace kestrava::sim
