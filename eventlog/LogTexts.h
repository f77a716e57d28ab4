#pragma once
// The time, interval, chain letter and module set texts of the event log list and its
// text file. Pure functions, thread-safe (FormatLogTime reads the local time zone).

#include <cstdint>
#include <string>

#include "eventlog/LogTime.h"

namespace kestrava {

// "2014-03-05   7:08:09.9": the local date and time of `t`, tenths cut off.
std::string FormatLogTime(LogTime t);

// "+  1:02:03.5", "+ 1 d  1:01:01.0": the interval rounded to the nearest tenth.
std::string FormatLogInterval(uint64_t micros);

// "Z " followed by `text`: the chain's letter, Z for chain 0, Y for chain 1, ... A,
// then Z again.
std::string LetterLabel(uint32_t letter, const std::string& text);

// The units of `mask` (bit i: unit i, 0 .. 22): the bypass, the three-phase controller
// and the module off the control bus by name, then the inverter numbers in rising
// order with runs of two or more as "first-last", joined by ", "; "-" for none.
std::string ModuleSetText(uint32_t mask);

}  // namespace kestrava
