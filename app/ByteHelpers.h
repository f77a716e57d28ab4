#pragma once
// Byte helpers of the wire protocol: big-endian 16-bit quantities and bit sets.
// Pure functions, thread-safe. Callers guarantee that the bytes touched exist.

#include <cstdint>

namespace kestrava {

// Writes `value` at `place` high byte first (2 bytes).
inline void PutU16BE(uint8_t* place, uint16_t value) {
  place[0] = static_cast<uint8_t>(value >> 8);
  place[1] = static_cast<uint8_t>(value & 0xFF);
}

// Reads the big-endian 16-bit quantity at `place` (2 bytes).
inline uint16_t GetU16BE(const uint8_t* place) {
  return static_cast<uint16_t>((place[0] << 8) | place[1]);
}

// Bit `n` (0 and up) of the bit set at `bytes`: bit n mod 8, least significant first,
// of byte n div 8. Returns 0 or 1.
inline int TestBit(const uint8_t* bytes, int n) {
  return (bytes[n / 8] >> (n % 8)) & 1;
}

}  // namespace kestrava
