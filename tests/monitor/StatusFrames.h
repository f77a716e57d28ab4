#pragma once
// Hand-made reply frames of the poll cycle for the monitoring tests. Each builder lays
// the fields out at their frame offsets (byte 0 is the sync byte, the payload starts
// at byte 5) and appends the CRC.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "link/Frame.h"

namespace kestrava::test {

using FrameBytes = std::vector<uint8_t>;

// A reply frame of `length` bytes in all from `source`, all payload bytes zero except
// those given as (frame offset, byte).
inline FrameBytes ReplyFrame(uint8_t source, uint8_t code, size_t length,
                             std::initializer_list<std::pair<size_t, uint8_t>> bytes = {}) {
  std::vector<uint8_t> payload(length - kFrameOverhead, 0);
  for (const auto& [offset, value] : bytes) payload.at(offset - kPayloadOffset) = value;
  return MakeFrame(kPcAddress, source, code, payload);
}

// Puts a 16-bit big-endian value at a frame offset of a frame already built, and
// rewrites its CRC.
inline void Put16(FrameBytes& frame, size_t offset, uint16_t value) {
  frame.at(offset) = static_cast<uint8_t>(value >> 8);
  frame.at(offset + 1) = static_cast<uint8_t>(value & 0xFF);
  WriteFrameCrc(frame.data());
}

inline void Put8(FrameBytes& frame, size_t offset, uint8_t value) {
  frame.at(offset) = value;
  WriteFrameCrc(frame.data());
}

// Identification reply (0x02) carrying `text` (code page 1251 bytes) from byte 6.
inline FrameBytes IdentificationFrame(uint8_t source, const std::string& text) {
  std::vector<uint8_t> payload(1 + text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) payload[1 + i] = static_cast<uint8_t>(text[i]);
  return MakeFrame(kPcAddress, source, 0x02, payload);
}

// Inverter status reply (0x64, 40 bytes) with the main measurements.
struct InverterFields {
  uint8_t flags = 0x01;
  uint8_t event = 0x9F;
  uint16_t activePower = 1234;
  uint16_t apparentPower = 1500;
  uint16_t outputCurrent = 57;
  uint8_t load = 40;
  uint16_t outputVoltage = 230;
  uint16_t outputFrequency = 500;
  uint16_t inputVoltage = 2300;
  uint16_t inputCurrent = 6;
  uint16_t temperature1 = 310;
  uint16_t temperature2 = 305;
  uint8_t lit = 0;
  uint8_t flashing = 0;
  uint8_t faultByte1 = 0;  // frame byte 8: fault bits 8 .. 15
  uint16_t logHead = 0x0123;
};

inline FrameBytes InverterFrame(uint8_t source, const InverterFields& f) {
  FrameBytes frame = ReplyFrame(source, 0x64, 40,
                                {{5, f.flags}, {6, f.event}, {8, f.faultByte1}, {23, f.load}, {36, f.lit}, {37, f.flashing}});
  Put16(frame, 15, f.logHead);
  Put16(frame, 17, f.activePower);
  Put16(frame, 19, f.apparentPower);
  Put16(frame, 21, f.outputCurrent);
  Put16(frame, 24, f.outputVoltage);
  Put16(frame, 26, f.outputFrequency);
  Put16(frame, 28, f.inputVoltage);
  Put16(frame, 30, f.inputCurrent);
  Put16(frame, 32, f.temperature1);
  Put16(frame, 34, f.temperature2);
  return frame;
}

// System status reply (0x62 from 0xFF) with link byte `links[i]` and event byte
// `events[i]` for unit i + 1; units not given are absent and out of the system.
inline FrameBytes SystemFrame(uint8_t flags, const std::vector<uint8_t>& links, const std::vector<uint8_t>& events,
                              size_t length = 52, uint16_t systemNumber = 1) {
  FrameBytes frame = ReplyFrame(0xFF, 0x62, length, {{5, flags}});
  for (int unit = 1; unit <= 21; ++unit) {
    const size_t i = static_cast<size_t>(unit - 1);
    frame[5 + unit] = i < links.size() ? links[i] : 2;
    frame[26 + unit] = i < events.size() ? events[i] : 0x80;
  }
  if (length >= 52) Put16(frame, 48, systemNumber);
  WriteFrameCrc(frame.data());
  return frame;
}

}  // namespace kestrava::test
