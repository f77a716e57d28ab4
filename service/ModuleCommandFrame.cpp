/*
 * Maps a step of the module control window and its target to request bytes and a time-out.
 * BuildModuleCommand chooses payload and length, takes the command byte from CommandOf and leaves
 * the layout to BuildRequest. Addressing kSystemModule changes the command byte and the time-out
 * of the output steps only.
 */
#include "service/ModuleCommandFrame.h"

#include "link/Frame.h"

namespace kestrava {

namespace {

constexpr int kSystemExtraTimeoutMs = 800;

bool IsOutputStep(CommandStep step) { return step == CommandStep::ConnectOutput || step == CommandStep::DisconnectOutput; }

uint8_t CommandOf(CommandStep step, ModuleId target) {
  const bool system = target == kSystemModule;
  switch (step) {
    case CommandStep::ConnectOutput: return system ? 0x70 : 0x53;
    case CommandStep::DisconnectOutput: return system ? 0x71 : 0x54;
    case CommandStep::Identify: return 0x57;
    case CommandStep::ReadIdentity: return 0x01;
    case CommandStep::ReadFirmware: return 0x46;
    case CommandStep::ReadMaker: return 0x48;
    case CommandStep::ReadSetting: return 0x4A;
    case CommandStep::ReadElectrical: return 0x4C;
    case CommandStep::ReadExtensions: return 0x4E;
    case CommandStep::ReadRunningHours: return 0x75;
    case CommandStep::ReadUptime: return 0x50;
    case CommandStep::Idle: break;
  }
  // Reached for Idle, which BuildModuleCommand turns away before it asks for a command byte.
  return 0;
}

}  // namespace

size_t BuildModuleCommand(uint8_t* frame, CommandStep step, ModuleId target, const uint8_t* passwordBlock) {
  if (step == CommandStep::Idle) return 0;
  uint8_t payload[8] = {};
  size_t length = 0;
  if (IsOutputStep(step)) {
    // The only place passwordBlock is read, so the other steps never touch it.
    for (size_t i = 0; i < sizeof payload; ++i) payload[i] = passwordBlock[i];
    length = 8;
  } else if (step == CommandStep::Identify) {
    // The payload is already zeroed, so setting the length is enough.
    length = 8;
  } else if (step == CommandStep::ReadExtensions) {
    length = 1;
  }
  const size_t size = BuildRequest(frame, ToBusAddress(target), CommandOf(step, target), payload, length);
  // Writing through volatile keeps the compiler from dropping the clearing of a buffer that is
  // about to die. The password bytes passed on to BuildRequest are not affected.
  volatile uint8_t* scratch = payload;
  for (size_t i = 0; i < sizeof payload; ++i) scratch[i] = 0;
  return size;
}

int ModuleCommandTimeoutMs(CommandStep step, ModuleId target, int baseTimeoutMs) {
  return IsOutputStep(step) && target == kSystemModule ? baseTimeoutMs + kSystemExtraTimeoutMs : baseTimeoutMs;
}

}  // namespace kestrava
