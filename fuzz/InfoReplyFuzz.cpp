// The module information read's reply decoders on arbitrary reply frames. The frame lies
// in a buffer of exactly its length, so any read past its end is caught. Each decoder is
// given every frame of at least the length its caller checks; every piece it makes must
// be UTF-8 and no longer than the reply can account for, and so must the whole text the
// information window would show.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "link/Frame.h"
#include "service/ModuleInfoText.h"

namespace kestrava {
namespace {

// A reply's byte turns into at most three bytes of UTF-8 text, a status byte of the
// extensions into the unknown extension's name and its separator, two bytes of
// diagnostic words into "65535, ".
size_t MostTextPerByte() {
  return std::max<size_t>(3, Text(IDS_SERVICE_UNKNOWN_EXTENSION).size() + 2);
}

// What a piece holds beyond its reply's bytes: its pattern, the names of the known
// extensions, the counters' figures.
size_t FixedPart() {
  size_t fixed = 64;
  for (StringId id : {IDS_INFO_IDENTITY, IDS_INFO_FIRMWARE, IDS_INFO_MAKER, IDS_INFO_SETTING, IDS_INFO_ELECTRICAL,
                      IDS_INFO_RUNNING_HOURS, IDS_INFO_UPTIME, IDS_INFO_END})
    fixed = std::max(fixed, Text(id).size() + 64);
  size_t extensions = 0;
  for (int i = 0; i < 5; ++i) extensions += Text(static_cast<StringId>(IDS_INFO_EXTENSION_0 + i)).size() + 2;
  return fixed + extensions;
}

struct Decoder {
  size_t leastLength;
  std::string (*decode)(const uint8_t*);
};

// The text fields' decoders as the information window calls them, without a filter.
constexpr Decoder kDecoders[] = {
    {8, [](const uint8_t* reply) { return InfoIdentityText(reply); }},
    {kMinFrameLength, [](const uint8_t* reply) { return InfoFirmwareText(reply); }},
    {kMinFrameLength, [](const uint8_t* reply) { return InfoMakerText(reply); }},
    {kMinFrameLength, [](const uint8_t* reply) { return InfoSettingText(reply); }},
    {kMinFrameLength, [](const uint8_t* reply) { return InfoElectricalText(reply); }},
    {kMinFrameLength, InfoExtensionsText},
    {17, InfoRunningHoursText},
    {12, InfoUptimeText},
};

void CheckReply(ModuleId module, const uint8_t* frame) {
  static const size_t perByte = MostTextPerByte();
  static const size_t fixed = FixedPart();
  const size_t length = frame[1];
  std::string whole = InfoHeaderText(module);
  FUZZ_REQUIRE(IsValidUtf8(whole));
  for (const Decoder& decoder : kDecoders) {
    if (length < decoder.leastLength) continue;
    const std::string piece = decoder.decode(frame);
    FUZZ_REQUIRE(IsValidUtf8(piece));
    FUZZ_REQUIRE(piece.size() <= fixed + perByte * length);
    whole += piece;
  }
  FUZZ_REQUIRE(IsValidUtf8(whole));
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  if (size == 0) return 0;
  // The first byte names the module the read is for; the rest is the frame as the link
  // engine delivers it: sync byte, a length byte that matches the bytes present
  // (7 .. 255), in a buffer that ends where the frame ends.
  const ModuleId module = data[0] % kModuleIdCount;
  ++data;
  --size;
  const size_t length = std::clamp(size, kMinFrameLength, kMaxFrameLength);
  auto frame = std::make_unique<uint8_t[]>(length);
  std::memset(frame.get(), 0, length);
  std::memcpy(frame.get(), data, std::min(size, length));
  frame[0] = kFrameSync;
  frame[1] = static_cast<uint8_t>(length);
  CheckReply(module, frame.get());
  return 0;
}
