/*
 * Builds the loader's firmware images in layers: a segment is padded to whole blocks and cut into
 * sealed records, and an update file strings those records together with a second check after each
 * segment. Every check is computed once the bytes it covers are final, and is stored low byte
 * first, while the other multi-byte fields are big-endian.
 */
#include "sim/SimLoaderImage.h"

#include <algorithm>

#include "link/Frame.h"

namespace kestrava::sim {

namespace {

constexpr char kFileHeader[] = "Loa update v0.11";  // followed by its zero byte
constexpr size_t kCheckOffset = 39;

void PutBig(uint8_t* at, uint32_t value, int bytes) {
  // Highest byte first: 0x00010020 in 4 bytes gives 00 01 00 20.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

void SealLoaderRecord(SimLoaderRecord& record) {
  const uint16_t check = Crc16(record.data(), record.data() + kCheckOffset);
  record[kCheckOffset] = static_cast<uint8_t>(check);
  record[kCheckOffset + 1] = static_cast<uint8_t>(check >> 8);
}

bool LoaderRecordSealed(const SimLoaderRecord& record) {
  // Relies on the CRC running to zero over data followed by its own CRC, low byte first, so the
  // byte order written by SealLoaderRecord must not change.
  return Crc16(record.data(), record.data() + kLoaderRecordSize) == 0;
}

std::vector<SimLoaderRecord> LoaderSegmentRecords(uint16_t product, uint16_t version, uint8_t number,
                                                  uint8_t count, const SimLoaderSegment& segment) {
  std::vector<uint8_t> program = segment.program;
  // 33 bytes grow to 64, while 64 stay as they are. An empty program becomes one block of 0xFF, so
  // a segment has at least one data record.
  if (program.empty() || program.size() % kLoaderBlockSize != 0) {
    program.resize((program.size() / kLoaderBlockSize + 1) * kLoaderBlockSize, 0xFF);
  }
  const uint16_t blocks = static_cast<uint16_t>(program.size() / kLoaderBlockSize);
  // Taken after the padding, because the padding is programmed too.
  const uint16_t regionCheck = Crc16(program.data(), program.data() + program.size());

  std::vector<SimLoaderRecord> records;
  SimLoaderRecord header{};
  header[0] = kLoaderHeaderKind;
  PutBig(&header[1], product, 2);
  header[3] = number;
  header[4] = count;
  PutBig(&header[5], segment.start, 4);
  PutBig(&header[9], blocks, 2);
  header[11] = static_cast<uint8_t>(regionCheck);
  header[12] = static_cast<uint8_t>(regionCheck >> 8);
  PutBig(&header[13], version, 2);
  SealLoaderRecord(header);
  records.push_back(header);
  for (uint16_t i = 0; i < blocks; ++i) {
    SimLoaderRecord data{};
    data[0] = kLoaderDataKind;
    PutBig(&data[1], segment.start + static_cast<uint32_t>(i) * kLoaderBlockSize, 4);
    std::copy_n(program.begin() + static_cast<std::ptrdiff_t>(i) * kLoaderBlockSize, kLoaderBlockSize, data.begin() + 5);
    PutBig(&data[37], static_cast<uint16_t>(i + 1), 2);
    SealLoaderRecord(data);
    records.push_back(data);
  }
  return records;
}

std::vector<uint8_t> LoaderUpdateFile(const std::string& description, uint16_t product, uint16_t version,
                                      const std::vector<SimLoaderSegment>& segments) {
  const std::string text = description.substr(0, 999);
  std::vector<uint8_t> file;
  file.reserve(sizeof kFileHeader + text.size() + 1);
  for (char c : kFileHeader) file.push_back(static_cast<uint8_t>(c));  // the zero byte included
  for (char c : text) file.push_back(static_cast<uint8_t>(c));
  file.push_back(0);
  const uint8_t count = static_cast<uint8_t>(segments.size());
  for (size_t s = 0; s < segments.size(); ++s) {
    const size_t begin = file.size();
    for (const SimLoaderRecord& record : LoaderSegmentRecords(product, version, static_cast<uint8_t>(s), count, segments[s])) {
      file.insert(file.end(), record.begin(), record.end());
    }
    file.push_back(0xFF);
    // Starts at this segment's first record and includes the 0xFF just added, but not the check
    // itself.
    const uint16_t check = Crc16(file.data() + begin, file.data() + file.size());
    file.push_back(static_cast<uint8_t>(check));
    file.push_back(static_cast<uint8_t>(check >> 8));
  }
  return file;
}

}  // namespace kestrava::sim
