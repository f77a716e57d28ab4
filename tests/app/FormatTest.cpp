#include "app/Format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/StringTable.h"

namespace kestrava {
namespace {

TEST(Format, FillsConversionsOfEveryKind) {
  EXPECT_EQ(Format(IDS_MODULE_NUMBER, 7), "Модуль 7");
  EXPECT_EQ(Format("%d.%d%s", 2, 6, std::string(" В")), "2.6 В");
  EXPECT_EQ(Format("%5.1f|%-6.2f|%e", 230.04, -1.5, 1000.0), "230.0|-1.50 |1.000000e+03");
  EXPECT_EQ(Format("%02X %04x %o %u", 10, 0xBEEF, 8, 42u), "0A beef 10 42");
  EXPECT_EQ(Format("100%% %s", "готово"), "100% готово");
  EXPECT_EQ(Format("без аргументов"), "без аргументов");
  EXPECT_EQ(Format("%+d % d %5d|%-5d|%05d", 3, 4, -12, 12, -12), "+3  4   -12|12   |-0012");
}

TEST(Format, LengthModifiersNarrowLikePrintf) {
  EXPECT_EQ(Format("%hhu %hhd %hu %X", 0x1FF, 0xFF, 0x12345, -1), "255 -1 9029 FFFFFFFF");
  EXPECT_EQ(Format("%lld %llX %lu", -5000000000LL, 0x123456789ABLL, 4000000000UL),
            "-5000000000 123456789AB 4000000000");
}

// Widths and precisions count characters of the single-byte form, not UTF-8 bytes.
TEST(Format, WidthsCountCyrillicCharactersAsOneByteEach) {
  EXPECT_EQ(Format("%-10s|", "Модуль"), "Модуль    |");
  EXPECT_EQ(Format("%10s|", "Ёж"), "        Ёж|");
  EXPECT_EQ(Format("%.3s|", "Система"), "Сис|");
  EXPECT_EQ(Format("%-39s%s", "Перегрев", "!"), "Перегрев" + std::string(31, ' ') + "!");
  EXPECT_EQ(Format("%c%c", 0xC6, 'x'), "Жx");
}

TEST(Format, TextsWithoutASingleByteFormComeOutAsQuestionMarks) {
  EXPECT_EQ(Format("%-4s|", "a中"), "a?  |");
  EXPECT_EQ(Format("[%s]", static_cast<const char*>(nullptr)), "[]");
  // The literal parts of the pattern are not converted.
  EXPECT_EQ(Format("中 %d", 1), "中 1");
}

TEST(Format, RefusesMismatchesInsteadOfGuessing) {
  const std::string text = "текст";
  EXPECT_EQ(Format("%d", text), std::nullopt);         // text for an integer
  EXPECT_EQ(Format("%s", 5), std::nullopt);            // integer for a text
  EXPECT_EQ(Format("%f", 5), std::nullopt);            // integer for a floating-point number
  EXPECT_EQ(Format("%d", 2.5), std::nullopt);          // floating-point number for an integer
  EXPECT_EQ(Format("%d %d", 1), std::nullopt);         // an argument missing
  EXPECT_EQ(Format("%d", 1, 2), std::nullopt);         // an argument left over
  EXPECT_EQ(Format("no conversion", 1), std::nullopt);
  EXPECT_EQ(Format(IDS_MODULE_NUMBER), std::nullopt);
}

TEST(Format, RefusesConversionsItDoesNotAllow) {
  for (const char* pattern : {"%n", "%p", "%*d", "%.*d", "%q", "50%", "%ls", "%lc", "%Ld", "%hf", "%99999d",
                              "%.5000f"}) {
    EXPECT_EQ(Format(pattern, 1), std::nullopt) << pattern;
  }
  EXPECT_EQ(Format("%4096d", 1), std::string(4095, ' ') + "1");
}

}  // namespace
}  // namespace kestrava
