// Every status decoder on arbitrary reply frames. The frame lies in a buffer of exactly
// its length, so any read past its end is caught; each decoder must accept exactly the
// frames of its reply code and least length, and every text it makes must be UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "link/Frame.h"
#include "monitor/StatusDecoder.h"
#include "monitor/StatusLists.h"

namespace kestrava {
namespace {

void CheckCells(const RowCells& cells, int columns) {
  std::set<int> seen;
  for (const auto& [column, text] : cells) {
    FUZZ_REQUIRE(column >= 0 && column < columns);
    FUZZ_REQUIRE(seen.insert(column).second);
    FUZZ_REQUIRE(IsValidUtf8(text));
  }
}

void CheckFrame(const uint8_t* frame) {
  const size_t length = frame[1];
  const uint8_t code = frame[4];

  SystemStatus system;
  const bool systemTaken = ParseSystemStatus(frame, system);
  FUZZ_REQUIRE(systemTaken == (code == kSystemStatusReply && length >= kSystemStatusMinLength && frame[3] == 0xFF));
  if (systemTaken) {
    FUZZ_REQUIRE(system.hasSystemNumber == (length >= kSystemNumberMinLength));
    FUZZ_REQUIRE(std::equal(system.link.begin(), system.link.end(), frame + 6));
    CheckCells(SystemRowCells(system), StatusLists::kModuleColumns);
  }

  InverterStatus inverter;
  const bool inverterTaken = ParseInverterStatus(frame, inverter);
  FUZZ_REQUIRE(inverterTaken == (code == kInverterStatusReply && length >= kInverterStatusMinLength));
  if (inverterTaken) CheckCells(InverterRowCells(inverter), StatusLists::kModuleColumns);

  BypassStatus bypass;
  const bool bypassTaken = ParseBypassStatus(frame, bypass);
  FUZZ_REQUIRE(bypassTaken == (code == kBypassStatusReply && length >= kBypassStatusMinLength));
  if (bypassTaken) CheckCells(BypassRowCells(bypass), StatusLists::kBypassColumns);

  ThreePhaseStatus threePhase;
  const bool threePhaseTaken = ParseThreePhaseStatus(frame, threePhase);
  FUZZ_REQUIRE(threePhaseTaken == (code == kThreePhaseStatusReply && length >= kThreePhaseStatusMinLength));
  if (threePhaseTaken) {
    for (uint8_t phase : {0, 1, 2, 3, 4, 255}) CheckCells(ThreePhaseRowCells(threePhase, phase), StatusLists::kModuleColumns);
  }
  if (length > 16) FUZZ_REQUIRE(HasParameterMemoryFault(frame + 7) == ((frame[8] & 0x03) != 0));

  // The identification text: from byte 6 up to its zero byte, never into the CRC.
  const std::string identification = IdentificationBytes(frame);
  if (length < kIdentificationMinLength) {
    FUZZ_REQUIRE(identification.empty());
  } else {
    FUZZ_REQUIRE(identification.size() <= length - 8);
    FUZZ_REQUIRE(identification.find('\0') == std::string::npos);
    FUZZ_REQUIRE(std::memcmp(identification.data(), frame + 6, identification.size()) == 0);
    FUZZ_REQUIRE(identification.size() == length - 8 || frame[6 + identification.size()] == 0);
  }
  FUZZ_REQUIRE(IsValidUtf8(FromCp1251(identification)));

  // The texts of single bytes.
  FUZZ_REQUIRE(LoaderStateKnown(code) == (code >= 14 && code <= 24));
  for (const std::string& text : {LoaderStateText(code), SystemStateText(frame[5]), BypassSwitchText(frame[5]),
                                  AlarmCausesText(frame[6]), SelectedPhaseText(frame[5])}) {
    FUZZ_REQUIRE(!text.empty());
    FUZZ_REQUIRE(IsValidUtf8(text));
  }
  for (int bit = 0; bit < 8; ++bit) FUZZ_REQUIRE(!IndicatorText(frame[5], frame[6], bit).empty());
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrava;
  // The frame as the link engine delivers it: sync byte, a length byte that matches the
  // bytes present (7 .. 255), in a buffer that ends where the frame ends.
  const size_t length = std::clamp(size, kMinFrameLength, kMaxFrameLength);
  auto frame = std::make_unique<uint8_t[]>(length);
  std::memset(frame.get(), 0, length);
  std::memcpy(frame.get(), data, std::min(size, length));
  frame[0] = kFrameSync;
  frame[1] = static_cast<uint8_t>(length);
  CheckFrame(frame.get());
  return 0;
}
