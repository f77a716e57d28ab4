/*
 * Checks the three name forms of a module id and the bus address it is sent to.
 */
#include "app/ModuleNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

// The forms differ only for some ids: 7 is a bare number in the short form, while 25 and 0 have a
// longer text only in the full form.
struct NameCase {
  ModuleId id;
  std::string shortName;
  std::string listName;
  std::string fullName;
};

TEST(ModuleNames, EveryFormOfEveryKindOfUnit) {
  const std::vector<NameCase> cases = {
      {0, "Вне шины управления", "Вне шины управления", "Модуль вне шины управления"},
      {1, "1", "Модуль 1", "Модуль 1"},
      {7, "7", "Модуль 7", "Модуль 7"},
      {20, "20", "Модуль 20", "Модуль 20"},
      {21, "Обводная цепь", "Обводная цепь", "Обводная цепь"},
      {22, "Трехфазная система", "Трехфазная система", "Трехфазная система"},
      {23, "Тестирование", "Тестирование", "Тестирование"},
      {24, "Обновление", "Обновление", "Обновление"},
      {25, "Система", "Система", "Удаленная система"},
      // Ids outside the table are named like inverter modules.
      {26, "26", "Модуль 26", "Модуль 26"},
      {-1, "-1", "Модуль -1", "Модуль -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ModuleName(c.id, kNameShort), c.shortName);
    EXPECT_EQ(ModuleName(c.id, kNameList), c.listName);
    EXPECT_EQ(ModuleName(c.id, kNameFull), c.fullName);
  }
}

TEST(ModuleNames, BusAddresses) {
  // Ids 21 to 25 have their own addresses near the top of the byte range. Other ids keep their low
  // eight bits, so 0x1FE gives 0xFE, and -1 gives 0xFF, the same address as id 25.
  const std::vector<std::pair<ModuleId, int>> cases = {
      {0, 0x00}, {1, 0x01}, {20, 0x14}, {21, 0xFA}, {22, 0xF9}, {23, 0xFC},
      {24, 0xFB}, {25, 0xFF}, {26, 0x1A}, {0x1FE, 0xFE}, {-1, 0xFF},
  };
  for (const auto& [id, address] : cases) {
    EXPECT_EQ(ToBusAddress(id), address) << "id " << id;
  }
}

}  // namespace
}  // namespace kestrava
