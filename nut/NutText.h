#pragma once
// Texts for NUT clients, which see every value as ASCII: upsd drops the bytes of a
// driver's value that are not ASCII. Pure functions, thread-safe.

#include <string>
#include <string_view>

namespace kestrava {

// The printable ASCII form of the UTF-8 text `utf8`: printable ASCII passes unchanged,
// the Cyrillic letters of code page 1251 (the texts modules send) are transliterated
// (Щ -> Shch, ж -> zh; the hard and soft signs are left out), tabs and line breaks become
// spaces, and every other character (controls, other scripts, malformed UTF-8) becomes '?'.
std::string NutAscii(std::string_view utf8);

}  // namespace kestrava
