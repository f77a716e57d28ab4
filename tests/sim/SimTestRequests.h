#pragma once
// Request frames and reply checks shared by the simulator's tests.

#include <cstdint>
#include <vector>

#include "link/Frame.h"
#include "sim/SimHandler.h"
#include "sim/SimSystem.h"

namespace kestrava::sim::test {

// A complete request frame from the PC, CRC included.
inline SimFrame Request(uint8_t destination, uint8_t command, const std::vector<uint8_t>& payload = {}) {
  return MakeFrame(destination, kPcAddress, command, payload);
}

// The poll form: eight zero bytes of payload.
inline SimFrame Poll(uint8_t destination, uint8_t command) { return Request(destination, command, std::vector<uint8_t>(8, 0)); }

// Lets `system` answer `request`; the replies, none when the unit is silent or not there.
inline std::vector<SimFrame> Ask(SimSystem& system, const SimFrame& request) {
  std::vector<SimFrame> replies;
  system.Handle(request.data(), request.size(), replies);
  return replies;
}

}  // namespace kestrava::sim::test
