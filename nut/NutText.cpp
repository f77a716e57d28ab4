#include "nut/NutText.h"

#include <cstdint>
#include <utility>

#include "app/Cp1251.h"

namespace kestrava {

namespace {

// Latin forms of the lower-case Russian letters а .. я (code page 1251: 0xE0 .. 0xFF;
// the upper-case ones are 0x20 lower).
constexpr const char* kRussian[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya",
};

// The other Cyrillic letters of code page 1251: (upper-case byte, lower-case byte, Latin).
constexpr struct {
  uint8_t upper;
  uint8_t lower;
  const char* latin;
} kOtherCyrillic[] = {
    {0xA8, 0xB8, "yo"}, {0xAA, 0xBA, "ye"}, {0xAF, 0xBF, "yi"}, {0xB2, 0xB3, "i"},  {0xA1, 0xA2, "u"},
    {0xA5, 0xB4, "g"},  {0x80, 0x90, "dj"}, {0x81, 0x83, "gj"}, {0x8A, 0x9A, "lj"}, {0x8C, 0x9C, "nj"},
    {0x8D, 0x9D, "kj"}, {0x8E, 0x9E, "c"},  {0x8F, 0x9F, "dzh"}, {0xA3, 0xBC, "j"}, {0xBD, 0xBE, "dz"},
};

std::string Capitalised(std::string latin) {
  if (!latin.empty()) latin[0] = static_cast<char>(latin[0] - 'a' + 'A');
  return latin;
}

// The ASCII form of one code page 1251 byte.
std::string Transliterated(uint8_t b) {
  if (b == '\t' || b == '\n' || b == '\r') return " ";
  if (b >= 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
  if (b >= 0xE0) return kRussian[b - 0xE0];
  if (b >= 0xC0) return Capitalised(kRussian[b - 0xC0]);
  for (const auto& letter : kOtherCyrillic) {
    if (b == letter.lower) return letter.latin;
    if (b == letter.upper) return Capitalised(letter.latin);
  }
  return "?";
}

}  // namespace

std::string NutAscii(std::string_view utf8) {
  // Code page 1251 carries every letter a module can send; whatever it cannot carry has
  // become '?' on the way.
  std::string out;
  for (const char c : ToCp1251(utf8)) out += Transliterated(static_cast<uint8_t>(c));
  return out;
}

}  // namespace kestrava
