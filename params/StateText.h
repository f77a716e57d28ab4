#pragma once
// The file form shared by check boxes and radio pairs: a state -1, 0 or 1 as a decimal
// integer. Pure functions, thread-safe.

#include <cstddef>
#include <string_view>

namespace kestrava {

// Reads a decimal integer at the start of `text` (leading white space and a sign
// allowed) into `*state`; the number of characters taken, white space included, or 0
// when there is no number or it lies outside -1 .. 1.
size_t ParseStateText(std::string_view text, int* state);

}  // namespace kestrava
