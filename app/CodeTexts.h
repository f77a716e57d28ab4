#pragma once
// Texts of the fault numbers, event codes and 64-bit fault sets that units report.
// Pure functions, thread-safe; texts are UTF-8.

#include <cstdint>
#include <string>

namespace kestrava {

constexpr int kFaultCount = 43;   // fault numbers 0 .. 42
constexpr int kFaultSetBytes = 8; // a fault set holds 64 bits

// The text of fault `n` (0 .. 42), or "Unknown" for any other number.
std::string FaultText(int n);

// The text of a one-byte event code: 0x80 .. 0xC0 an event text; 0xC1 .. 0xFF and fault
// numbers above 42 "Unknown"; otherwise "Ошибка: " (bit 6 clear, the fault has begun) or
// "Конец ошибки: " (bit 6 set, it has ended) followed by the text of fault code & 0x3F.
std::string EventCodeText(uint8_t code);

// The texts of every set bit of the 8-byte fault set at `faultSet` (bit numbering of
// TestBit), in rising order, separated by ", "; "-" when no bit is set.
std::string FaultListText(const uint8_t* faultSet);

}  // namespace kestrava
