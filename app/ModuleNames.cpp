/*
 * Translates logical unit numbers into bus address bytes and display names; both switches send ids
 * without a case of their own to a numeric default.
 */
#include "app/ModuleNames.h"

#include "app/Format.h"
#include "app/StringTable.h"

namespace kestrava {

uint8_t ToBusAddress(ModuleId id) {
  switch (id) {
    case kBypassModule: return 0xFA;
    case kThreePhaseModule: return 0xF9;
    case kTestModule: return 0xFC;
    case kUpdateModule: return 0xFB;
    case kSystemModule: return 0xFF;
    // Only the low byte survives, so ids that differ by a multiple of 256 share an address: 300
    // gives 0x2C, as 44 does.
    default: return static_cast<uint8_t>(id & 0xFF);
  }
}

std::string ModuleName(ModuleId id, NameForm form) {
  switch (id) {
    case kModuleOffBus: return Text(form == kNameFull ? IDS_MODULE_OFF_BUS_FULL : IDS_MODULE_OFF_BUS);
    case kBypassModule: return Text(IDS_MODULE_BYPASS);
    case kThreePhaseModule: return Text(IDS_MODULE_THREE_PHASE);
    case kTestModule: return Text(IDS_MODULE_TEST);
    case kUpdateModule: return Text(IDS_MODULE_UPDATE);
    case kSystemModule: return Text(form == kNameFull ? IDS_MODULE_SYSTEM_FULL : IDS_MODULE_SYSTEM);
    default:
      if (form == kNameShort) return std::to_string(id);
      // If the pattern cannot be filled, the bare number stands in, as in the short form.
      return Format(Text(IDS_MODULE_NUMBER), id).value_or(std::to_string(id));
  }
}

}  // namespace kestrava
