#pragma once
// The commands of the module control window and their request frames:
//
//   step                       command        payload (from byte 5)   length  time-out
//   ConnectOutput, module      0x53           PasswordBlock (8)       15      T
//   ConnectOutput, system 25   0x70           PasswordBlock (8)       15      T + 800 ms
//   DisconnectOutput, module   0x54           PasswordBlock (8)       15      T
//   DisconnectOutput, system   0x71           PasswordBlock (8)       15      T + 800 ms
//   Identify                   0x57           8 zero bytes            15      T
//   ReadIdentity               0x01           none                    7       T
//   ReadFirmware .. ReadElectrical  0x46 0x48 0x4A 0x4C  none         7       T
//   ReadExtensions             0x4E           00                      8       T
//   ReadRunningHours           0x75           none                    7       T
//   ReadUptime                 0x50           none                    7       T
//
// Pure functions, thread-safe.

#include <cstddef>
#include <cstdint>

#include "app/ModuleNames.h"

namespace kestrava {

enum class CommandStep : int {
  Idle = 0,
  ConnectOutput,     // one inverter module, or all of them at the system (25)
  DisconnectOutput,
  Identify,
  ReadIdentity,      // the information read, first step
  ReadFirmware,
  ReadMaker,
  ReadSetting,       // left out for the bypass
  ReadElectrical,
  ReadExtensions,
  ReadRunningHours,
  ReadUptime,        // last step
};

constexpr size_t kModuleCommandFrameSize = 15;  // the longest request of the window
constexpr size_t kModuleCommandBlockOffset = 5;

// Builds the request of `step` to `target` into `frame` (15 bytes; the CRC is left to
// the engine); `passwordBlock` (8 bytes) is copied into the output commands. Returns
// the frame's length, 0 for CommandStep::Idle.
size_t BuildModuleCommand(uint8_t* frame, CommandStep step, ModuleId target, const uint8_t* passwordBlock);

// The time-out of the request of `step` to `target`, with T = `baseTimeoutMs`.
int ModuleCommandTimeoutMs(CommandStep step, ModuleId target, int baseTimeoutMs);

}  // namespace kestrava
