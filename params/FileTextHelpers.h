#pragma once
// Small pieces of the parameter file's value texts. Pure functions, thread-safe.

#include <string_view>

namespace kestrava {

// White space of the file forms: space, TAB, CR, LF, VT and FF.
bool IsFileBlank(char c);
// `text` without its leading white space.
std::string_view SkipBlanks(std::string_view text);

}  // namespace kestrava
