#pragma once
// The codec between the program's UTF-8 texts and the single-byte Windows Cyrillic code
// page 1251 of the files the program reads and writes and of the texts modules send.
// Pure functions, thread-safe, never fail:
// - A character that code page 1251 cannot carry becomes '?' and the rest of the text is
//   converted as usual.
// - Malformed UTF-8 (a stray continuation byte, a truncated or overlong sequence, a
//   surrogate, a value above U+10FFFF) becomes one '?' per offending sequence.
// - The one byte without a character in code page 1251, 0x98, decodes to U+FFFD.

#include <string>
#include <string_view>

namespace kestrava {

// The code page 1251 form of the UTF-8 text `utf8`.
std::string ToCp1251(std::string_view utf8);

// The UTF-8 form of the code page 1251 bytes `cp1251`.
std::string FromCp1251(std::string_view cp1251);

// True when `utf8` is well-formed UTF-8 whose every character code page 1251 can carry,
// so that ToCp1251 loses nothing.
bool FitsCp1251(std::string_view utf8);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace kestrava
