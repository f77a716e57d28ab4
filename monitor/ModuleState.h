#pragma once
// Poll state of one unit of the system in the main window's model.

#include <cstdint>

namespace kestrava {

enum class ModuleState : uint8_t {
  Lost = 0,         // was Unconfirmed and did not answer: not polled
  Unconfirmed = 1,  // not confirmed to be on the bus: probed, one unit per cycle
  Expected = 2,     // should answer: polled with the identification command
  Identified = 3,   // has identified itself: polled with the status command
};

}  // namespace kestrava
