#pragma once
// The frame envelope of the control bus and its checksum.
//
//   offset  0     1       2            3        4        5 .. L-3   L-2      L-1
//         +-----+-------+------------+--------+--------+----------+--------+--------+
//         | EF  |  L    | destination| source | command| payload  | CRC lo | CRC hi |
//         +-----+-------+------------+--------+--------+----------+--------+--------+
//   L counts every byte of the frame, sync and CRC included (7 .. 255).
//   Requests carry source 0xFE (the PC); replies carry destination 0xFE.
//
// All functions are pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrava {

constexpr uint8_t kFrameSync = 0xEF;
constexpr uint8_t kPcAddress = 0xFE;
constexpr uint8_t kProbeAddress = 0xFD;
constexpr uint8_t kThreePhaseAddress = 0xF9;
constexpr size_t kMinFrameLength = 7;
constexpr size_t kMaxFrameLength = 255;
constexpr size_t kFrameOverhead = 7;       // sync, length, destination, source, command, CRC
constexpr size_t kPayloadOffset = 5;
constexpr size_t kReplyBufferSize = 600;   // every requester's reply buffer

// CRC-16/KERMIT (reflected polynomial 0x8408, no final XOR) over [begin, end).
// Every caller passes initial 0. A frame with its CRC appended checks to 0.
uint16_t Crc16(const uint8_t* begin, const uint8_t* end, uint16_t initial = 0);

// Writes sync, length, destination, source and command and copies `payloadLength`
// payload bytes into `frame`, which must hold payloadLength + 7 bytes. The CRC bytes
// are left alone (the link engine writes them when the frame is queued).
// Returns the frame's length, or 0 when the payload is too long for one frame.
size_t BuildFrame(uint8_t* frame, uint8_t destination, uint8_t source, uint8_t command,
                  const uint8_t* payload, size_t payloadLength);

// Builds a request (source 0xFE) into `frame`; as BuildFrame.
size_t BuildRequest(uint8_t* frame, uint8_t destination, uint8_t command,
                    const uint8_t* payload, size_t payloadLength);

// Computes Crc16 over bytes 0 .. L-3 of the frame whose length byte is frame[1]
// and stores it low byte first in bytes L-2 and L-1. frame[1] must be 7 .. 255.
void WriteFrameCrc(uint8_t* frame);

// True when the `length` bytes at `frame` form a frame whose CRC checks (Crc16 over the
// whole frame is 0), whose length byte equals `length` and is at least 7.
bool FrameIntact(const uint8_t* frame, size_t length);

// Builds a complete frame with its CRC, for simulators and tests.
std::vector<uint8_t> MakeFrame(uint8_t destination, uint8_t source, uint8_t command,
                               const std::vector<uint8_t>& payload);

// True when a frame of `length` bytes whose sync byte stands at `offset` of a reply
// buffer may be read into it: offset + length + 2 < 600.
bool FitsReplyBuffer(size_t offset, size_t length);

// Phase shift of three-phase systems; `phase` is 0 (none) or 1 .. 3 (L1 .. L3).
// Destinations that are 0xF9 or already inside 0x24 .. 0xAA are left alone, others
// move by 48 per phase, so a destination shifted once is never shifted again.
uint8_t ShiftDestination(uint8_t destination, uint8_t phase);
// The reverse for a reply's source byte: sources inside 0x24 .. 0xAA (other than 0xF9)
// move back by 48 per phase; others are left alone.
uint8_t UnshiftSource(uint8_t source, uint8_t phase);

}  // namespace kestrava
