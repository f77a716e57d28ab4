#include "nut/NutText.h"

#include <cstdint>

namespace kestrava {

namespace {

// Latin forms of the lower-case Cyrillic letters а .. я (U+0430 .. U+044F).
constexpr const char* kRussian[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya",
};

// Latin forms of the lower-case letters of U+0450 .. U+045F that code page 1251 carries
// (ѐ ё ђ ѓ є ѕ і ї ј љ њ ћ ќ ѝ ў џ); the one unused slot is empty.
constexpr const char* kOtherCyrillic[16] = {
    "e", "yo", "dj", "gj", "ye", "dz", "i", "yi", "j", "lj", "nj", "c", "kj", "i", "u", "dzh",
};

// The transliteration of a lower-case Cyrillic code point, or null when there is none.
const char* Lower(uint32_t c) {
  if (c >= 0x430 && c <= 0x44F) return kRussian[c - 0x430];
  if (c >= 0x450 && c <= 0x45F) return kOtherCyrillic[c - 0x450];
  if (c == 0x491) return "g";  // ґ
  return nullptr;
}

// The transliteration of any Cyrillic letter, capitalised for an upper-case one.
bool Transliterate(uint32_t c, std::string& out) {
  if (const char* lower = Lower(c)) {
    out += lower;
    return true;
  }
  uint32_t folded = 0;
  if (c >= 0x410 && c <= 0x42F) folded = c + 0x20;
  else if (c >= 0x400 && c <= 0x40F) folded = c + 0x50;
  else if (c == 0x490) folded = 0x491;
  const char* lower = folded != 0 ? Lower(folded) : nullptr;
  if (lower == nullptr) return false;
  std::string text = lower;
  if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
  out += text;
  return true;
}

// Decodes one UTF-8 sequence at `i`; false (and `i` past one byte) when malformed.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = byte(i);
  size_t length = 0;
  uint32_t min = 0;
  if (b < 0x80) { c = b; ++i; return true; }
  if ((b & 0xE0) == 0xC0) { length = 2; c = b & 0x1F; min = 0x80; }
  else if ((b & 0xF0) == 0xE0) { length = 3; c = b & 0x0F; min = 0x800; }
  else if ((b & 0xF8) == 0xF0) { length = 4; c = b & 0x07; min = 0x10000; }
  else { ++i; return false; }
  if (i + length > s.size()) { ++i; return false; }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) { ++i; return false; }
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  i += length;
  return c >= min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

std::string NutAscii(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t c = 0;
    if (!NextCodePoint(utf8, i, c)) {
      out += '?';
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (!Transliterate(c, out)) {
      out += '?';
    }
  }
  return out;
}

}  // namespace kestrava
