#pragma once
// One piece of the simulated power system that answers some of the commands a unit
// receives. The server hands every request frame to the unit's handlers in turn; the
// first that takes the command appends its complete reply frames (CRC included).
// Simulator thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrava::sim {

using SimFrame = std::vector<uint8_t>;

struct SimRequest {
  const uint8_t* frame = nullptr;  // the whole request frame as received, CRC checked
  size_t length = 0;
  uint8_t unit = 0;     // bus address of the unit addressed, phase shift already undone
  uint8_t phase = 0;    // 0, or 1 .. 3 when reached through the three-phase controller
  uint8_t command = 0;  // frame[4]
  const uint8_t* payload() const { return frame + 5; }
  size_t payloadLength() const { return length - 7; }
};

class SimHandler {
 public:
  virtual ~SimHandler() = default;
  // True when this handler owns `request.command` for this unit; its replies, sent
  // from `request.unit` (the server shifts the source back for a phase), go to `replies`.
  virtual bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) = 0;
};

}  // namespace kestrava::sim
