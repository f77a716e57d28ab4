#pragma once
// The control lines of kestrava-sim: one command per line changes the running system
// (see SimHelpText for the list). Every line is answered with "ok" (followed by a text
// for "show"), or "error: <why>", and changes nothing when it fails.
// Not thread-safe itself (one reader of the lines); the system and the fault injector it
// drives are.

#include <cstdint>
#include <string>

namespace kestrava::sim {

class SimSystem;
class SimFaultInjector;

class SimControl {
 public:
  // `faults` may be null (no server): the "rate" command then fails. Both must outlive it.
  SimControl(SimSystem& system, SimFaultInjector* faults);

  // Carries out `line`; sets `quit` for "quit". Blank lines and lines starting with '#'
  // are answered "ok" and do nothing.
  std::string Execute(const std::string& line, bool& quit);

 private:
  SimSystem& system_;
  SimFaultInjector* faults_;
  uint8_t phase_;  // the phase that commands address
};

}  // namespace kestrava::sim
