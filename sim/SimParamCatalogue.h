#pragma once
// What the modules' firmware knows of every parameter it can hold: allowed range, factory
// value and the value the simulated site was commissioned with. Indexes and units are
// those of the program's catalogues (tenths of a volt, seconds, kelvin, ...).
// Pure data, any thread.

#include <cstdint>

namespace kestrava::sim {

// The two numberings of parameters, each with its own read, defaults and set commands.
enum class SimParamNumbering { Inverter, Bypass };

struct SimParamEntry {
  uint16_t min;
  uint16_t max;
  uint16_t factory;
  uint16_t site;
};

constexpr int kSimInverterIndexCount = 28;  // 0 .. 22 module, 23 system number, 24 .. 27 password
constexpr int kSimBypassIndexCount = 21;
constexpr uint8_t kSimSystemNumberIndex = 23;

// The parameter `index` of `numbering`, or null when the numbering has no such index.
const SimParamEntry* SimParamEntryFor(SimParamNumbering numbering, uint8_t index);

}  // namespace kestrava::sim
