#pragma once
// Appending the wire's numbers to a reply payload: 16-bit and 40-bit quantities go
// high byte first; a fault set goes least significant byte first (bit n of the set is
// bit n mod 8 of byte n div 8).

#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::sim {

inline void AppendU16(std::vector<uint8_t>& out, int value) {
  const auto v = static_cast<uint16_t>(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

inline void AppendU40(std::vector<uint8_t>& out, uint64_t value) {
  for (int shift = 32; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

inline void AppendFaultSet(std::vector<uint8_t>& out, uint64_t faults) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>((faults >> (8 * i)) & 0xFF));
}

inline void AppendText(std::vector<uint8_t>& out, const std::string& text) {
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
}

inline uint8_t ClampByte(int value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

}  // namespace kestrava::sim
