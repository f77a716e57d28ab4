/*
 * Converts between UTF-8 and code page 1251, with kHighHalf serving both directions; bytes below
 * 0x80 are the same in both encodings. Outgoing text is decoded by NextCodePoint and looked up by
 * EncodeCodePoint, and an empty result from either becomes '?'. Incoming bytes go through the
 * table to AppendUtf8. The checking functions use the same decoder, so they agree with the
 * conversion on what is malformed.
 */
#include "app/Cp1251.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kestrava {

namespace {

// Unicode code points of the bytes 0x80 .. 0xFF; 0x98 has none (U+FFFD).
constexpr std::array<char32_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

constexpr char kReplacementByte = '?';
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at `text[pos]`; advances `pos` past it, or past the
// offending bytes when it is malformed (then nothing is returned).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
  // `pos` must be below text.size(). At least this one byte is consumed on every call, which is
  // what ends the callers' loops.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
    lowest = 0x10000;
  } else {
    return std::nullopt;  // continuation byte, overlong lead C0/C1, or F5 .. FF
  }
  // Each continuation byte adds six bits. For D0 96 the lead leaves 0x10, and (0x10 << 6) | 0x16
  // is 0x0416.
  for (int i = 0; i < more; ++i) {
    if (pos >= text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[pos]);
    // `pos` stays on this byte, so it is decoded afresh: D0 41 yields one failure and then 'A'.
    if ((next & 0xC0) != 0x80) return std::nullopt;  // the next byte starts a new sequence
    value = (value << 6) | (next & 0x3F);
    ++pos;
  }
  // `lowest` catches overlong forms that the lead byte alone does not reveal: E0 80 80 decodes to
  // 0, below 0x800.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

std::optional<char> EncodeCodePoint(char32_t value) {
  if (value < 0x80) return static_cast<char>(value);
  // These 64 letters are contiguous in both encodings, so arithmetic replaces the search: 0x0416
  // becomes 0xC6.
  if (value >= 0x0410 && value <= 0x044F) return static_cast<char>(0xC0 + (value - 0x0410));  // А .. я
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    // The table's U+FFFD only marks the unassigned byte 0x98. Without the exclusion, a U+FFFD in
    // the text would be written as 0x98 instead of '?'.
    if (kHighHalf[i] == value && value != kReplacementCharacter) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Three bytes are the longest form written, so `value` must not exceed 0xFFFF; the entries of
// kHighHalf stay below that. Example: U+2116 becomes E2 84 96.
void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::string ToCp1251(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, since each pass consumes at least one input byte and adds exactly
  // one.
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto value = NextCodePoint(utf8, pos);
    const auto byte = value ? EncodeCodePoint(*value) : std::nullopt;
    out += byte.value_or(kReplacementByte);
  }
  return out;
}

std::string FromCp1251(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (const char c : cp1251) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte < 0x80 ? char32_t{byte} : kHighHalf[byte - 0x80]);
  }
  return out;
}

// Stops at the first character that ToCp1251 would have to replace; a genuine '?' in the text
// passes.
bool FitsCp1251(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto value = NextCodePoint(utf8, pos);
    if (!value || !EncodeCodePoint(*value)) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (!NextCodePoint(text, pos)) return false;
  }
  return true;
}

}  // namespace kestrava
