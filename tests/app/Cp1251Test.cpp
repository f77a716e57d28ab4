#include "app/Cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

struct CodecCase {
  std::string utf8;
  std::string cp1251;
};

// Byte values from the code page chart.
TEST(Cp1251, KnownCharactersBothWays) {
  const std::vector<CodecCase> cases = {
      {"", ""},
      {"COM1 \r\n", "COM1 \r\n"},
      {"А", "\xC0"},
      {"я", "\xFF"},
      {"Ё", "\xA8"},
      {"ё", "\xB8"},
      {"№", "\xB9"},
      {"€", "\x88"},
      {"Ђ", "\x80"},
      {"«»", "\xAB\xBB"},
      {"\xC2\xA0", "\xA0"},  // no-break space
      {"Ошибка", "\xCE\xF8\xE8\xE1\xEA\xE0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(FromCp1251(c.cp1251), c.utf8) << c.utf8;
    EXPECT_TRUE(FitsCp1251(c.utf8)) << c.utf8;
  }
}

TEST(Cp1251, EveryByteWithACharacterSurvivesTheRoundTrip) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x98) continue;
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = FromCp1251(one);
    EXPECT_TRUE(IsValidUtf8(utf8)) << byte;
    EXPECT_EQ(ToCp1251(utf8), one) << byte;
  }
}

TEST(Cp1251, TheByteWithoutACharacterDecodesToTheReplacementCharacter) {
  EXPECT_EQ(FromCp1251("a\x98z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ToCp1251("\xEF\xBF\xBD"), "?");
}

TEST(Cp1251, UnmappableAndMalformedInputBecomesOneQuestionMarkEach) {
  const std::vector<CodecCase> cases = {
      {"a中b", "a?b"},                      // CJK character
      {"x\xF0\x9F\x98\x80y", "x?y"},        // emoji, four bytes
      {"Ω", "?"},                           // Greek: no form in this code page
      {"a\x80z", "a?z"},                    // stray continuation byte
      {"a\xC3", "a?"},                      // truncated at the end
      {"\xD0Я", "?\xDF"},                   // truncated before a new sequence
      {"\xC0\xAF", "??"},                   // overlong lead byte, then a stray continuation
      {"\xE0\x80\xAF", "?"},                // overlong three-byte form
      {"\xED\xA0\x80", "?"},                // surrogate
      {"\xF4\x90\x80\x80", "?"},            // above U+10FFFF
      {"\xFF\xFEЖ", "??\xC6"},              // bytes that never occur in UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_FALSE(FitsCp1251(c.utf8)) << c.utf8;
  }
}

TEST(Cp1251, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("Ошибка: N+1 перегрузка"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xD0"));
  EXPECT_FALSE(IsValidUtf8("\xC1\x81"));
  EXPECT_FALSE(IsValidUtf8("\xED\xBF\xBF"));
}

}  // namespace
}  // namespace kestrava
