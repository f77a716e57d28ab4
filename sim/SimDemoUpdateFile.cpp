#include "sim/SimDemoUpdateFile.h"

#include <string_view>

#include "app/FileWriter.h"
#include "sim/SimLoader.h"
#include "sim/SimLoaderImage.h"
#include "sim/SimRandom.h"

namespace kestrava::sim {

namespace {

constexpr uint16_t kDemoVersion = 0x0204;
constexpr size_t kSegmentBytes = 2048;
constexpr uint32_t kSegmentSpacing = 0x10000;

}  // namespace

std::vector<uint8_t> DemoUpdateFile(uint64_t seed) {
  const SimLoaderOptions loader;
  SimRandom random(seed);
  std::vector<SimLoaderSegment> segments(2);
  for (size_t i = 0; i < segments.size(); ++i) {
    // The first segment starts at memoryStart and the second 0x10000 above it; at 2048 bytes each
    // they leave a gap.
    segments[i].start = loader.memoryStart + static_cast<uint32_t>(i) * kSegmentSpacing;
    segments[i].program.resize(kSegmentBytes);
    // One draw per byte, in order, so changing the segment size also changes the second segment's
    // contents.
    for (uint8_t& byte : segments[i].program) byte = static_cast<uint8_t>(random.Next() & 0xFF);
  }
  return LoaderUpdateFile("Inverter module firmware 2.04 (simulator demo)", loader.productCode, kDemoVersion, segments);
}

std::string WriteDemoUpdateFile(const std::string& path, uint64_t seed) {
  const std::vector<uint8_t> bytes = DemoUpdateFile(seed);
  FileWriter writer(path);
  if (writer.Replace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != FileWriteResult::Written)
    return "cannot write " + path + ": " + writer.Reason();
  return {};
}

}  // namespace kestrava::sim
