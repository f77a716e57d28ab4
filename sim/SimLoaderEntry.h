#pragma once
// A module's way into its loader, answering at the module's own address:
//   0x6E + password block  prepare for an update -> 0x6F, or 0x45 when the block is refused
//   0x03 + password block  switch to the loader  -> 0x04 (the module then answers at 0xFB),
//                          0x55 while its output is connected, 0x45 when the block is refused;
//                          no answer when the loader cannot be entered (another module is in it)
// Not thread-safe: used under the simulator's lock; the password must outlive the handler.

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/SimHandler.h"

namespace kestrava::sim {

class SimPassword;

struct SimLoaderEntryHooks {
  std::function<bool()> outputConnected;
  std::function<bool()> enterLoader;  // moves the module to 0xFB; false when it cannot
};

class SimLoaderEntry final : public SimHandler {
 public:
  SimLoaderEntry(SimPassword& password, SimLoaderEntryHooks hooks);

  bool Handle(const SimRequest& request, std::vector<SimFrame>& replies) override;

 private:
  SimPassword& password_;
  SimLoaderEntryHooks hooks_;
};

}  // namespace kestrava::sim
