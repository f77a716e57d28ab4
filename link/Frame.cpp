/*
 * Builds and checks the link's frames and moves unit addresses between phases. BuildFrame lays out
 * header and payload but leaves the last two bytes unset, so WriteFrameCrc must follow once the
 * covered bytes are final; MakeFrame does both. Nothing here keeps state between calls.
 */
#include "link/Frame.h"

#include <cstring>

namespace kestrava {

namespace {

constexpr uint8_t kShiftedLow = 0x24;
constexpr uint8_t kShiftedHigh = 0xAA;
constexpr unsigned kPhaseStride = 48;

bool InShiftedRange(uint8_t address) {
  return address == kThreePhaseAddress || (address >= kShiftedLow && address <= kShiftedHigh);
}

}  // namespace

// Bitwise, low bit first, with no final inversion; that is why running it over a frame including
// its own CRC, low byte first, gives zero.
uint16_t Crc16(const uint8_t* begin, const uint8_t* end, uint16_t initial) {
  uint16_t crc = initial;
  for (const uint8_t* p = begin; p < end; ++p) {
    crc ^= *p;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

size_t BuildFrame(uint8_t* frame, uint8_t destination, uint8_t source, uint8_t command,
                  const uint8_t* payload, size_t payloadLength) {
  // An oversized payload is refused before anything is written, since the length must fit the
  // single byte frame[1].
  if (payloadLength + kFrameOverhead > kMaxFrameLength) return 0;
  const size_t length = payloadLength + kFrameOverhead;
  frame[0] = kFrameSync;
  frame[1] = static_cast<uint8_t>(length);
  frame[2] = destination;
  frame[3] = source;
  frame[4] = command;
  // The guard lets an empty payload come with a null pointer.
  if (payloadLength > 0) std::memcpy(frame + kPayloadOffset, payload, payloadLength);
  return length;
}

size_t BuildRequest(uint8_t* frame, uint8_t destination, uint8_t command,
                    const uint8_t* payload, size_t payloadLength) {
  return BuildFrame(frame, destination, kPcAddress, command, payload, payloadLength);
}

void WriteFrameCrc(uint8_t* frame) {
  const size_t length = frame[1];
  const uint16_t crc = Crc16(frame, frame + length - 2);
  frame[length - 2] = static_cast<uint8_t>(crc & 0xFF);
  frame[length - 1] = static_cast<uint8_t>(crc >> 8);
}

// The length tests come first, so the later reads stay inside a short buffer.
bool FrameIntact(const uint8_t* frame, size_t length) {
  return length >= kMinFrameLength && length <= kMaxFrameLength && frame[0] == kFrameSync &&
         frame[1] == length && Crc16(frame, frame + length) == 0;
}

std::vector<uint8_t> MakeFrame(uint8_t destination, uint8_t source, uint8_t command,
                               const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
  if (BuildFrame(frame.data(), destination, source, command, payload.data(), payload.size()) == 0) return {};
  WriteFrameCrc(frame.data());
  return frame;
}

// The comparison is strict: a sum equal to the buffer size is refused.
bool FitsReplyBuffer(size_t offset, size_t length) { return offset + length + 2 < kReplyBufferSize; }

// Destination 5 in phase 2 becomes 5 + 96 = 101; UnshiftSource turns 101 back into 5.
uint8_t ShiftDestination(uint8_t destination, uint8_t phase) {
  if (phase < 1 || phase > 3 || InShiftedRange(destination)) return destination;
  return static_cast<uint8_t>(destination + kPhaseStride * phase);
}

uint8_t UnshiftSource(uint8_t source, uint8_t phase) {
  if (phase < 1 || phase > 3 || source == kThreePhaseAddress || !InShiftedRange(source)) return source;
  return static_cast<uint8_t>(source - kPhaseStride * phase);
}

}  // namespace kestrava
