/*
 * Maps fault numbers and event codes to string ids by adding an offset to the first id of a run,
 * so the ids from IDS_FAULT_00 and from IDS_EVENT_80 must stay consecutive and in code order.
 */
#include "app/CodeTexts.h"

#include "app/ByteHelpers.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

constexpr uint8_t kFirstEventCode = 0x80;
constexpr uint8_t kLastEventCode = 0xC0;
constexpr uint8_t kFaultEndedBit = 0x40;
constexpr uint8_t kFaultNumberMask = 0x3F;

}  // namespace

std::string FaultText(int n) {
  if (n < 0 || n >= kFaultCount) return Text(IDS_UNKNOWN_CODE);
  return Text(static_cast<StringId>(IDS_FAULT_00 + n));
}

std::string EventCodeText(uint8_t code) {
  if (code >= kFirstEventCode && code <= kLastEventCode) {
    return Text(static_cast<StringId>(IDS_EVENT_80 + (code - kFirstEventCode)));
  }
  const int fault = code & kFaultNumberMask;
  // Event codes have already returned, so bit 7 here means 0xC1 or above. Example: 0x45 has bit 6
  // set and fault 5, giving the ended prefix and fault 5.
  if ((code & 0x80) != 0 || fault >= kFaultCount) return Text(IDS_UNKNOWN_CODE);
  const StringId prefix = (code & kFaultEndedBit) != 0 ? IDS_FAULT_ENDED_PREFIX : IDS_FAULT_BEGUN_PREFIX;
  return Text(prefix) + FaultText(fault);
}

std::string FaultListText(const uint8_t* faultSet) {
  std::string list;
  for (int bit = 0; bit < kFaultSetBytes * 8; ++bit) {
    if (TestBit(faultSet, bit) == 0) continue;
    if (!list.empty()) list += Text(IDS_FAULT_SEPARATOR);
    list += FaultText(bit);
  }
  return list.empty() ? Text(IDS_NO_FAULTS) : list;
}

}  // namespace kestrava
