#pragma once
// The pieces of a module's information text, one per reply of the information read, in
// the order they are appended (lines end in CR LF):
//
//   Информация для <full name>.            header
//   <empty line>
//   ID: <identification>                  0x02  | revision | identification text ...
//   ПО: Rev <revision>, <firmware>        0x47  | firmware text ...
//   Информация производителя:: <text>      0x49  | maker's text ...
//   Текущая установка:  <text>            0x4B  | setting text ...        (not the bypass)
//   Электрические параметры:<text>         0x4D  | electrical text ...
//   Расширения: <names or ->              0x4F  | one status byte per extension (0: fitted)
//   Общее время работы модуля:  <h> часов  0x76  | 5 unused | 40-bit counter | (left out on 0x00)
//   Время с последнего запуска: <time>     0x51/0x52/0x78 | 40-bit counter | 16-bit words ...
//   Диагностическая информация: <words>
//
// Texts run from their offset up to the CRC, or to a zero byte before it; modules send
// them in code page 1251 and they are decoded here. Counters count units of 2^17 us.
// Every function takes a whole reply frame whose length byte the caller has checked
// (at least 7, 8 for the identity, 17 for the running time, 12 for the last reply).
// Pure functions, thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ModuleNames.h"

namespace kestrava {

// Applied to every decoded text field before it is filled into its piece (the
// command-line tool makes the module's texts safe for a terminal); null: none.
using InfoFieldFilter = std::string (*)(std::string_view field);

std::string InfoHeaderText(ModuleId module);
std::string InfoIdentityText(const uint8_t* reply, InfoFieldFilter filter = nullptr);
std::string InfoFirmwareText(const uint8_t* reply, InfoFieldFilter filter = nullptr);
std::string InfoMakerText(const uint8_t* reply, InfoFieldFilter filter = nullptr);
std::string InfoSettingText(const uint8_t* reply, InfoFieldFilter filter = nullptr);
std::string InfoElectricalText(const uint8_t* reply, InfoFieldFilter filter = nullptr);
std::string InfoExtensionsText(const uint8_t* reply);
std::string InfoRunningHoursText(const uint8_t* reply);
// The time since the last start, the diagnostic words and the final line break.
std::string InfoUptimeText(const uint8_t* reply);
// The piece of any reply the information read accepts, chosen by its reply code (0x00,
// the running time not supported, gives none).
std::string InfoReplyText(const uint8_t* reply, InfoFieldFilter filter = nullptr);

// The text field from `offset` up to the CRC, or to a zero byte before it, decoded.
std::string InfoTextField(const uint8_t* reply, size_t offset);
// The 40-bit big-endian counter at `place`.
uint64_t InfoCounter(const uint8_t* place);
// The name of the extension at `position` of the extension status bytes.
std::string InfoExtensionName(int position);

// Whole hours of a running-time counter, in groups of three digits separated by blanks
// ("10 000").
std::string RunningHours(uint64_t counter);
// A time-since-start counter as "[days d ]h:mm:ss.t".
std::string TimeSinceStart(uint64_t counter);
// The same as numbers: whole hours of a running-time counter, and whole tenths of a
// second of a time-since-start counter.
uint64_t WholeHours(uint64_t counter);
uint64_t WholeTenths(uint64_t counter);

}  // namespace kestrava
