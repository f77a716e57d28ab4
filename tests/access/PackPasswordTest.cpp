#include "access/PackPassword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/HeldPassword.h"
#include "sim/SimPassword.h"

namespace kestrava {
namespace {

PasswordBlock Packed(const std::string& text, bool* ok = nullptr) {
  PasswordBlock block;
  block.fill(0xA5);  // a false result must leave zeros, not what was there
  const bool packed = PackPassword(text, block);
  if (ok != nullptr) *ok = packed;
  return block;
}

constexpr PasswordBlock kZero{};

TEST(PackPassword, TextsThatAreNoPasswordGiveTheZeroBlock) {
  const std::vector<std::string> refused = {
      "",             // too short
      "abcdefghijk",  // eleven characters
      "ab cd",        // a space
      "пароль",       // Cyrillic letters
      "abc!",         // punctuation outside the table
      std::string("ab\0c", 4),
      "a\xC3",        // a broken UTF-8 byte
  };
  for (const std::string& text : refused) {
    bool ok = true;
    EXPECT_EQ(Packed(text, &ok), kZero) << text;
    EXPECT_FALSE(ok) << text;
    EXPECT_FALSE(PackPassword(text, nullptr)) << text;
  }
}

// One character of value v: 0x10 | v >> 2, (v & 3) << 6, then six zero bytes; the
// table's order is digits, small letters, capital letters, '_' and '-'.
TEST(PackPassword, OneCharacterOfEveryClass) {
  const std::vector<std::pair<char, int>> values = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'z', 35}, {'A', 36}, {'Z', 61}, {'_', 62}, {'-', 63}, {'k', 20}, {'Q', 52},
  };
  for (const auto& [character, v] : values) {
    bool ok = false;
    const PasswordBlock block = Packed(std::string(1, character), &ok);
    EXPECT_TRUE(ok) << character;
    const PasswordBlock expected{static_cast<uint8_t>(0x10 | v >> 2), static_cast<uint8_t>((v & 3) << 6), 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(block, expected) << character;
  }
}

TEST(PackPassword, LengthStandsInTheHighFourBits) {
  for (size_t length = 1; length <= 10; ++length) {
    const PasswordBlock block = Packed(std::string(length, '0'));
    EXPECT_EQ(block[0], length << 4) << length;
    for (size_t i = 1; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << length;
  }
}

TEST(PackPassword, TenCharactersFillAllSixtyFourBits) {
  // 63 is six one bits: the length 1010 followed by sixty ones.
  EXPECT_EQ(Packed("----------"), (PasswordBlock{0xAF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The last character is the low six bits of byte 7, the first bits 3..0 of byte 0 and 7..6 of byte 1.
  EXPECT_EQ(Packed("000000000-"), (PasswordBlock{0xA0, 0, 0, 0, 0, 0, 0, 0x3F}));
  EXPECT_EQ(Packed("-000000000"), (PasswordBlock{0xAF, 0xC0, 0, 0, 0, 0, 0, 0}));
  // "1" .. "9", "a": values 1 .. 10 as 6-bit fields: 000001 000010 000011 ... 001010.
  EXPECT_EQ(Packed("123456789a"), (PasswordBlock{0xA0, 0x42, 0x0C, 0x41, 0x46, 0x1C, 0x82, 0x4A}));
}

TEST(PackPassword, WordsAreTheBlockInBigEndianPairs) {
  const PasswordBlock block = Packed("123456789a");
  EXPECT_EQ(PasswordWord(block, 0), 0xA042);
  EXPECT_EQ(PasswordWord(block, 1), 0x0C41);
  EXPECT_EQ(PasswordWord(block, 2), 0x461C);
  EXPECT_EQ(PasswordWord(block, 3), 0x824A);
}

// The system compares blocks packed with its own table; it must be this one.
TEST(PackPassword, PacksAsTheSimulatedSystemDoes) {
  EXPECT_EQ(kPasswordAlphabet, sim::SimPassword::kAlphabet);
  for (const std::string text : {"Kestrava", "a", "Z9_-x", "0123456789"}) {
    sim::SimPasswordBlock theirs;
    ASSERT_TRUE(sim::SimPassword::Pack(text, theirs));
    EXPECT_EQ(Packed(text), theirs) << text;
  }
}

TEST(HeldPassword, TakesTheTextWipesTheCallersCopyAndKeepsTheBlockInStep) {
  HeldPassword held;
  EXPECT_TRUE(held.Empty());
  EXPECT_EQ(held.Block(), kZero);
  std::string text = "a";
  held.Set(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(held.Text(), "a");
  EXPECT_EQ(held.Block(), (PasswordBlock{0x12, 0x80, 0, 0, 0, 0, 0, 0}));
  // Not a valid password: held as typed, with the zero block.
  std::string invalid = "a b";
  held.Set(invalid);
  EXPECT_EQ(held.Text(), "a b");
  EXPECT_EQ(held.Block(), kZero);
  std::string valid = "Z";
  held.Set(valid);
  uint8_t copy[8] = {};
  held.CopyBlockTo(copy);
  EXPECT_EQ(copy[0], 0x1F);
  EXPECT_EQ(copy[1], 0x40);
  held.Forget();
  EXPECT_TRUE(held.Empty());
  EXPECT_EQ(held.Block(), kZero);
}

TEST(WipeBytes, ZeroesEveryByte) {
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  WipeBytes(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0, 0, 0, 0, 5}));
}

}  // namespace
}  // namespace kestrava
