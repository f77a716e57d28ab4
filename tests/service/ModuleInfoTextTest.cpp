/*
 * Checks the texts of the module information window, one function per kind of reply, against
 * frames built by hand. Reply wraps a payload in a complete frame from module 0x02 to the PC, and
 * the functions get a bare pointer to it, so the extent of a field comes from the frame itself.
 * The texts are pieces to be joined: some end in the middle of a line for the next to continue,
 * and others bring their own leading line break.
 */
#include "service/ModuleInfoText.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/Frame.h"

namespace kestrava {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Reply(uint8_t code, const Bytes& payload) { return MakeFrame(kPcAddress, 0x02, code, payload); }

TEST(ModuleInfoText, RunningHoursInGroupsOfThree) {
  // A count is worth 131072 us, so 27466 is the first one past an hour (3 600 023 552 us). In the
  // computed cases the division rounds down and the + 1 moves to the first count beyond the wanted
  // hour.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0"},
      {27465, "0"},            // 3 599 999 ... us: just below one hour
      {27466, "1"},
      {274658204, "10 000"},   // 00 10 5E F3 9C
      {27465820, "999"},
      {27465821, "1 000"},
      {1234567ULL * 3600000000ULL / 131072 + 1, "1 234 567"},
      {1000001ULL * 3600000000ULL / 131072 + 1, "1 000 001"},
  };
  for (const auto& [counter, text] : cases) EXPECT_EQ(RunningHours(counter), text) << counter;
}

TEST(ModuleInfoText, TimeSinceStartWithDaysOnlyWhenThereAreAny) {
  // Tenths are cut off, not rounded: 28408 counts are 3723.49 s and give .4. A "day" of 659180
  // counts is 0.04096 s too long; twelve of them add 0.49 s, hence .9 in the last case.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0:00:00.0"},
      {28408, "1:02:03.4"},    // 00 00 00 6E F8
      {659179, "23:59:59.9"},  // 00 00 0A 0E EB
      {659180, "1 d 0:00:00.0"},
      {659180ULL * 12 + 28408, "12 d 1:02:03.9"},
  };
  for (const auto& [counter, text] : cases) EXPECT_EQ(TimeSinceStart(counter), text) << counter;
}

TEST(ModuleInfoText, CountersAreFortyBitBigEndian) {
  // The counter is in the last five payload bytes here, but in the first five of the uptime reply
  // below, where 16-bit words follow it.
  Bytes running = {0, 0, 0, 0, 0, 0x00, 0x10, 0x5E, 0xF3, 0x9C};
  EXPECT_EQ(InfoRunningHoursText(Reply(0x76, running).data()), "\r\nОбщее время работы модуля:  10 000 часов");
  Bytes uptime = {0x00, 0x00, 0x0A, 0x0E, 0xEC, 0x00, 0x07, 0xFF, 0xFF};
  EXPECT_EQ(InfoUptimeText(Reply(0x51, uptime).data()),
            "\r\nВремя с последнего запуска: 1 d 0:00:00.0\r\nДиагностическая информация: 7, 65535\r\n");
}

TEST(ModuleInfoText, DiagnosticWordsByReplyLength) {
  const Bytes counter = {0, 0, 0, 0x6E, 0xF8};
  const std::string head = "\r\nВремя с последнего запуска: 1:02:03.4\r\nДиагностическая информация: ";
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{}, ""},                               // length 12: none
      {{0x12}, ""},                           // length 13: the odd byte is not used
      {{0x00, 0x01, 0x01, 0x00}, "1, 256"},   // length 16: two words
      {{0x00, 0x05, 0x00, 0x06, 0x00}, "5, 6"},
  };
  for (const auto& [words, text] : cases) {
    Bytes payload = counter;
    for (uint8_t byte : words) payload.push_back(byte);
    EXPECT_EQ(InfoUptimeText(Reply(0x51, payload).data()), head + text + "\r\n") << words.size();
  }
}

TEST(ModuleInfoText, ExtensionsFittedAreThoseWithZeroBytes) {
  // The position of a byte selects the name, and zero means fitted. Positions from the sixth on
  // have no name, so each zero there adds its own "Unknown".
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{0, 1, 0, 1, 1}, "Параллель, Внутренняя обводная цепь"},
      {{1, 1, 1}, "-"},
      {{}, "-"},
      {{0, 0, 0, 0, 0, 0},
       "Параллель, Вентиляторы, Внутренняя обводная цепь, Входной фильтр, Поддержка удаленного управления, Unknown"},
      {{1, 1, 1, 1, 1, 0, 0}, "Unknown, Unknown"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(InfoExtensionsText(Reply(0x4F, bytes).data()), text) << bytes.size();
}

TEST(ModuleInfoText, TextFieldsEndAtAZeroByteOrTheCrcAndAreDecoded) {
  // 'ID' text "AB", then a zero and bytes that are not shown; revision 12.
  EXPECT_EQ(InfoIdentityText(Reply(0x02, {12, 'A', 'B', 0, 'C'}).data()), "ID: AB\r\nПО: Rev 12, ");
  // With the revision alone the text is empty: reading must stop before the two CRC bytes.
  EXPECT_EQ(InfoIdentityText(Reply(0x02, {255}).data()), "ID: \r\nПО: Rev 255, ");
  EXPECT_EQ(InfoFirmwareText(Reply(0x47, {'v', '1'}).data()), "v1\r\n");
  EXPECT_EQ(InfoFirmwareText(Reply(0x47, {}).data()), "\r\n");
  // Code page 1251: "Тест".
  EXPECT_EQ(InfoMakerText(Reply(0x49, {0xD2, 0xE5, 0xF1, 0xF2}).data()), "Информация производителя:: Тест\r\n");
  EXPECT_EQ(InfoSettingText(Reply(0x4B, {'x'}).data()), "Текущая установка:  x\r\n");
  EXPECT_EQ(InfoElectricalText(Reply(0x4D, {' ', '5'}).data()), "Электрические параметры: 5\r\nРасширения: ");
  EXPECT_EQ(InfoHeaderText(2), "Информация для Модуль 2.\r\n\r\n");
}

}  // namespace
}  // namespace kestrava
