#pragma once
// Logical numbers of the units of the power system, their bus addresses and their names.
// Pure functions, thread-safe.

#include <cstdint>
#include <string>

namespace kestrava {

// Names a unit: 0 the module off the control bus, 1 .. 20 inverter modules, 21 the static
// bypass switch, 22 the three-phase controller, 23 the test unit, 24 the update (loader)
// address, 25 the system as a whole. Any other value is treated like an inverter module.
using ModuleId = int;

constexpr ModuleId kModuleOffBus = 0;
constexpr ModuleId kFirstInverter = 1;
constexpr ModuleId kLastInverter = 20;
constexpr ModuleId kBypassModule = 21;
constexpr ModuleId kThreePhaseModule = 22;
constexpr ModuleId kTestModule = 23;
constexpr ModuleId kUpdateModule = 24;
constexpr ModuleId kSystemModule = 25;
constexpr int kModuleIdCount = 26;  // ids 0 .. 25

// The three forms of a unit's name: short (event log module lists; an inverter is its bare
// number), list (module list rows, parameter window titles; "Модуль n") and full (other
// window titles and messages).
enum NameForm : int { kNameShort = 0, kNameList = 1, kNameFull = 2 };

// The destination byte that addresses `id` on the bus: 21 -> 0xFA, 22 -> 0xF9, 23 -> 0xFC,
// 24 -> 0xFB, 25 -> 0xFF, any other id its low byte.
uint8_t ToBusAddress(ModuleId id);

// The name of `id` in `form` (UTF-8).
std::string ModuleName(ModuleId id, NameForm form);

}  // namespace kestrava
