/*
 * Checks the texts for one-byte event codes and for eight-byte fault sets. Both draw on the same
 * fault names: an event code puts a prefix before the name, while a fault list joins the bare
 * names with commas.
 */
#include "app/CodeTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kestrava {
namespace {

TEST(EventCodeText, FaultsEventsAndUnknownCodes) {
  // Adding 0x40 to a fault code gives the end of the same fault: 0x05 and 0x45 differ only in the
  // prefix. 0x2A and 0x6A still have names, 0x2B and 0x6B do not.
  const std::vector<std::pair<int, std::string>> cases = {
      {0x00, "Ошибка: Модуль не отвечает"},
      {0x05, "Ошибка: Внезапное падение мощности"},
      {0x0D, "Ошибка: Залипание кнопки  ВКЛ."},
      {0x2A, "Ошибка: N+1 перегрузка"},
      {0x2B, "Unknown"},
      {0x3F, "Unknown"},
      {0x40, "Конец ошибки: Модуль не отвечает"},
      {0x45, "Конец ошибки: Внезапное падение мощности"},
      {0x6A, "Конец ошибки: N+1 перегрузка"},
      {0x6B, "Unknown"},
      {0x7F, "Unknown"},
      {0x80, "Модуль вне системы"},
      {0x83, "Неизвестно"},
      {0x9F, "Выход подключен"},
      {0xB9, "Форма  напряжения сети в норме"},
      {0xC0, "Начало передачи синхросигналов"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(EventCodeText(static_cast<uint8_t>(code)), text) << "code " << code;
  }
}

TEST(EventCodeText, EveryCodeAboveTheEventTableIsUnknown) {
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end the loop.
  for (int code = 0xC1; code <= 0xFF; ++code) {
    EXPECT_EQ(EventCodeText(static_cast<uint8_t>(code)), "Unknown") << "code " << code;
  }
}

TEST(EventCodeText, EveryEventAndFaultCodeHasItsOwnText) {
  // A missing table entry shows as an empty text or as a bare prefix.
  for (int code = 0; code <= 0xC0; ++code) {
    const std::string text = EventCodeText(static_cast<uint8_t>(code));
    EXPECT_FALSE(text.empty()) << "code " << code;
    EXPECT_NE(text, "Ошибка: ") << "code " << code;
    EXPECT_NE(text, "Конец ошибки: ") << "code " << code;
  }
}

struct FaultSetCase {
  std::vector<int> bits;
  std::string text;
};

TEST(FaultListText, SetBitsInRisingOrder) {
  const std::vector<FaultSetCase> cases = {
      {{}, "-"},
      {{0, 15}, "Модуль не отвечает, Перегрев"},
      {{63}, "Unknown"},
      {{42, 43}, "N+1 перегрузка, Unknown"},
      {{8, 1}, "Сбой запуска инвертора, Ошибка при чтении параметра РПЗУ"},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 8> set{};
    // Bit 42 becomes bit 2 of byte 5. The order within a case is lost here, so {8, 1} must still
    // list bit 1 first.
    for (const int bit : c.bits) set[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_EQ(FaultListText(set.data()), c.text);
  }
}

}  // namespace
}  // namespace kestrava
