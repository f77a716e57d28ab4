#pragma once
// The firmware image records the modules' loader takes (0x0C, 41 bytes each), and the
// update files that carry them. A segment programs one region of a module's program
// memory: a header record, then the data records in address order.
//
//   header record                         data record
//   0      0x48                           0      0x44
//   1..2   product code (big-endian)      1..4   address (big-endian)
//   3      segment number 0 .. count-1    5..36  32 bytes of program
//   4      segment count of the image     37..38 sequence number 1 .. n (big-endian)
//   5..8   region start (big-endian)      39..40 record check
//   9..10  n, data records (big-endian)
//   11..12 Crc16 of the region's n*32 bytes, low byte first
//   13..14 firmware version (big-endian, major << 8 | minor)
//   15..38 zero
//   39..40 record check
// The record check is Crc16 over bytes 0..38, low byte first. Data record i programs
// region start + 32 * (i - 1).
//
// In an update file each segment's records are followed by 0xFF and the Crc16 of the
// records and that byte, low byte first; the file begins with its 17-byte header and a
// zero-terminated description. Pure functions, any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::sim {

constexpr size_t kLoaderRecordSize = 41;
constexpr size_t kLoaderBlockSize = 32;
constexpr uint8_t kLoaderHeaderKind = 0x48;
constexpr uint8_t kLoaderDataKind = 0x44;

using SimLoaderRecord = std::array<uint8_t, kLoaderRecordSize>;

struct SimLoaderSegment {
  uint32_t start = 0;
  std::vector<uint8_t> program;  // padded with 0xFF to whole 32-byte blocks
};

// Writes the record check into bytes 39..40.
void SealLoaderRecord(SimLoaderRecord& record);
// True when bytes 39..40 hold the record check of bytes 0..38.
bool LoaderRecordSealed(const SimLoaderRecord& record);

// The header record and the data records of `segment`, sealed.
std::vector<SimLoaderRecord> LoaderSegmentRecords(uint16_t product, uint16_t version, uint8_t number,
                                                  uint8_t count, const SimLoaderSegment& segment);

// A whole update file with `description` (at most 999 bytes) and the segments in order.
std::vector<uint8_t> LoaderUpdateFile(const std::string& description, uint16_t product, uint16_t version,
                                      const std::vector<SimLoaderSegment>& segments);

}  // namespace kestrava::sim
