/*
 * Turns moments, intervals, chain letters and module masks into the short texts of the log list. A
 * chained row's label is built in layers: ChainLabel picks the interval, FormatLogInterval words
 * it and LetterLabel puts the letter in front. A time or interval that cannot be formatted becomes
 * an empty string.
 */
#include "eventlog/LogTexts.h"

#include <time.h>

#include <vector>

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "eventlog/LogRow.h"

namespace kestrava {

std::string FormatLogTime(LogTime t) {
  const time_t seconds = static_cast<time_t>(t.seconds);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::string();
  return Format("%d-%02d-%02d  %2d:%02d:%02d.%01lu", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned long>(t.micros / 100000))
      .value_or(std::string());
}

std::string FormatLogInterval(uint64_t micros) {
  // Half a tenth is added before splitting, so rounding carries into every larger unit: 59950000
  // becomes 60000000 and reads "+  0:01:00.0".
  const uint64_t v = micros + 50000;
  const uint64_t tenths = (v % kMicrosecondsPerSecond) / 100000;
  const uint64_t s = v / kMicrosecondsPerSecond;
  const uint64_t days = s / 86400;
  const std::string prefix = days > 0 ? Format("%lu d ", static_cast<unsigned long>(days)).value_or("") : "";
  return Format("+ %s%2d:%02d:%02d.%01lu", prefix, static_cast<int>((s / 3600) % 24), static_cast<int>((s / 60) % 60),
                static_cast<int>(s % 60), static_cast<unsigned long>(tenths))
      .value_or(std::string());
}

std::string LetterLabel(uint32_t letter, const std::string& text) {
  return Format("%c %s", static_cast<int>('Z' - letter % 26), text).value_or(std::string());
}

// A row without a chain, or at its top, gets the letter alone. For others chainBelow must not
// exceed the total, as the subtraction is unsigned: letter 1, total 5000000 and chainBelow 2000000
// give "Y +  0:00:03.0".
std::string ChainLabel(const LogRow& row) {
  if (row.chain == nullptr || row.chain->top == &row) return LetterLabel(row.letter, std::string());
  return LetterLabel(row.letter, FormatLogInterval(row.chain->total - row.chainBelow));
}

std::string ModuleSetText(uint32_t mask) {
  if (mask == 0) return Text(IDS_LOG_NONE);
  std::vector<std::string> parts;
  for (ModuleId named : {kBypassModule, kThreePhaseModule, kModuleOffBus}) {
    if (mask & (1u << named)) parts.push_back(ModuleName(named, kNameShort));
  }
  for (int first = kFirstInverter; first <= kLastInverter; ++first) {
    if (!(mask & (1u << first))) continue;
    int last = first;
    while (last < kLastInverter && (mask & (1u << (last + 1)))) ++last;
    parts.push_back(last > first ? std::to_string(first) + "-" + std::to_string(last) : std::to_string(first));
    // Resumes after the run: inverters 3, 4, 5 and 7 give "3-5, 7".
    first = last;
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace kestrava
