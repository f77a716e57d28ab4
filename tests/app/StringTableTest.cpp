#include "app/StringTable.h"

#include <gtest/gtest.h>

#include "app/Cp1251.h"

namespace kestrava {
namespace {

// Every text must be writable to the program's single-byte files and readable back.
TEST(StringTable, EveryEntryIsUtf8ThatTheFileCodePageCarries) {
  int entries = 0;
  for (int id = 0; id < 100000; ++id) {
    const std::string& text = Text(static_cast<StringId>(id));
    if (text.empty()) continue;
    ++entries;
    EXPECT_TRUE(IsValidUtf8(text)) << "id " << id;
    EXPECT_TRUE(FitsCp1251(text)) << "id " << id << ": " << text;
    EXPECT_EQ(FromCp1251(ToCp1251(text)), text) << "id " << id;
  }
  EXPECT_GT(entries, 0);
}

TEST(StringTable, StartUpTexts) {
  EXPECT_EQ(Text(static_cast<StringId>(16000)), "Dornvale");
  EXPECT_EQ(Text(IDS_WINDOW_INIT_FAILED), "Ошибка инициализации окна.");
  EXPECT_EQ(Text(static_cast<StringId>(29999)), "");
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

// Two parts of the program giving the same id a text each would leave one of them
// showing the other's words.
TEST(StringTable, NoIdIsListedTwice) { EXPECT_EQ(RepeatedStringIds(), std::vector<int>{}); }

}  // namespace
}  // namespace kestrava
