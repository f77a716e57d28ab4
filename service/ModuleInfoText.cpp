#include "service/ModuleInfoText.h"

#include <string_view>

#include "app/ByteHelpers.h"
#include "app/Cp1251.h"
#include "app/Format.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

constexpr uint64_t kCounterUnitUs = 131072;
constexpr size_t kTextOffset = 5;
constexpr size_t kUptimeWordsOffset = 10;
constexpr int kKnownExtensions = 5;

std::string FieldText(const uint8_t* reply, size_t offset, InfoFieldFilter filter) {
  const std::string field = InfoTextField(reply, offset);
  return filter != nullptr ? filter(field) : field;
}

// A pattern that cannot be formatted gives an empty piece instead of stopping the whole text.
template <typename... Args>
std::string Filled(StringId pattern, const Args&... args) {
  return Format(pattern, args...).value_or(std::string());
}

}  // namespace

std::string InfoTextField(const uint8_t* reply, size_t offset) {
  const size_t end = reply[1] >= 2 ? reply[1] - 2u : 0u;
  std::string_view field;
  if (offset < end) field = std::string_view(reinterpret_cast<const char*>(reply + offset), end - offset);
  field = field.substr(0, field.find('\0'));
  return FromCp1251(field);
}

uint64_t InfoCounter(const uint8_t* place) {
  uint64_t value = 0;
  for (int i = 0; i < 5; ++i) value = value << 8 | place[i];
  return value;
}

std::string InfoHeaderText(ModuleId module) { return Filled(IDS_INFO_HEADER, ModuleName(module, kNameFull)); }

std::string InfoIdentityText(const uint8_t* reply, InfoFieldFilter filter) {
  return Filled(IDS_INFO_IDENTITY, FieldText(reply, 6, filter), static_cast<int>(reply[5]));
}

std::string InfoFirmwareText(const uint8_t* reply, InfoFieldFilter filter) {
  return Filled(IDS_INFO_FIRMWARE, FieldText(reply, kTextOffset, filter));
}
std::string InfoMakerText(const uint8_t* reply, InfoFieldFilter filter) {
  return Filled(IDS_INFO_MAKER, FieldText(reply, kTextOffset, filter));
}
std::string InfoSettingText(const uint8_t* reply, InfoFieldFilter filter) {
  return Filled(IDS_INFO_SETTING, FieldText(reply, kTextOffset, filter));
}
std::string InfoElectricalText(const uint8_t* reply, InfoFieldFilter filter) {
  return Filled(IDS_INFO_ELECTRICAL, FieldText(reply, kTextOffset, filter));
}

std::string InfoExtensionName(int position) {
  return Text(position < kKnownExtensions ? static_cast<StringId>(IDS_INFO_EXTENSION_0 + position)
                                          : IDS_SERVICE_UNKNOWN_EXTENSION);
}

std::string InfoExtensionsText(const uint8_t* reply) {
  std::string list;
  const int count = reply[1] - 7;
  for (int i = 0; i < count; ++i) {
    if (reply[kTextOffset + i] != 0) continue;
    if (!list.empty()) list += ", ";
    list += InfoExtensionName(i);
  }
  return list.empty() ? std::string("-") : list;
}

std::string InfoRunningHoursText(const uint8_t* reply) {
  return Filled(IDS_INFO_RUNNING_HOURS, RunningHours(InfoCounter(reply + 10)));
}

std::string InfoUptimeText(const uint8_t* reply) {
  std::string text = Filled(IDS_INFO_UPTIME, TimeSinceStart(InfoCounter(reply + kTextOffset)));
  const int words = (reply[1] - 12) / 2;
  for (int i = 0; i < words; ++i) {
    text += *Format("%d%s", static_cast<int>(GetU16BE(reply + kUptimeWordsOffset + 2 * i)), i + 1 < words ? ", " : "");
  }
  return text + Text(IDS_INFO_END);
}

std::string InfoReplyText(const uint8_t* reply, InfoFieldFilter filter) {
  switch (reply[4]) {
    case 0x02: return InfoIdentityText(reply, filter);
    case 0x47: return InfoFirmwareText(reply, filter);
    case 0x49: return InfoMakerText(reply, filter);
    case 0x4B: return InfoSettingText(reply, filter);
    case 0x4D: return InfoElectricalText(reply, filter);
    case 0x4F: return InfoExtensionsText(reply);
    case 0x76: return InfoRunningHoursText(reply);
    case 0x51:
    case 0x52:
    case 0x78: return InfoUptimeText(reply);
    default: return std::string();
  }
}

uint64_t WholeHours(uint64_t counter) { return counter * kCounterUnitUs / 3600000000ULL; }
uint64_t WholeTenths(uint64_t counter) { return counter * kCounterUnitUs / 100000; }

std::string RunningHours(uint64_t counter) {
  uint64_t hours = WholeHours(counter);
  std::string groups;
  while (hours >= 1000) {
    groups = *Format(" %03d", static_cast<int>(hours % 1000)) + groups;
    hours /= 1000;
  }
  return *Format("%d", static_cast<int>(hours)) + groups;
}

std::string TimeSinceStart(uint64_t counter) {
  uint64_t t = WholeTenths(counter);
  const int tenths = static_cast<int>(t % 10);
  t /= 10;
  const int seconds = static_cast<int>(t % 60);
  t /= 60;
  const int minutes = static_cast<int>(t % 60);
  t /= 60;
  const int hours = static_cast<int>(t % 24);
  const uint64_t days = t / 24;
  const std::string dayPart = days != 0 ? *Format("%lu d ", static_cast<unsigned long>(days)) : std::string();
  return *Format("%s%d:%02d:%02d.%d", dayPart, hours, minutes, seconds, tenths);
}

}  // namespace kestrava
