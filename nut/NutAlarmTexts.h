#pragma once
// The short English alarm texts that NUT clients see in ups.alarm, one per fault number
// and per alarm cause of the bypass, in NUT's style ("Inverter overload!"). Pure
// functions, thread-safe; every text is ASCII.

#include <string>
#include <vector>

namespace kestrava {

// The alarm text of fault `n` (0 .. 63); faults without a meaning of their own give
// "Unknown fault n!".
std::string NutFaultAlarm(int n);

// The alarm text of bit `bit` (0 .. 7) of the bypass's alarm causes; empty for the bit
// that has no meaning (4) and for any other number.
std::string NutBypassCauseAlarm(int bit);

// The alarm of a module that the system counts in but that no longer replies:
// "Not responding!" for the module itself, and for the system one summary of all such
// modules, "Not responding: module 4" or "Not responding: modules 4, 7, 9".
std::string NutSilentModuleAlarm();
std::string NutSilentModulesAlarm(const std::vector<int>& modules);

// The alarm of a module whose overload / inverter failure indicator is lit or flashing
// while it reports no fault.
std::string NutIndicatorAlarm();

// The alarm of a system that reports faults none of its units showed in the cycle.
std::string NutSystemFaultAlarm();

}  // namespace kestrava
