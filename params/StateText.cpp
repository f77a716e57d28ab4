/*
 * Parses a state of -1, 0 or 1 from the start of a text and leaves *state untouched when it fails.
 */
#include "params/StateText.h"

namespace kestrava {

size_t ParseStateText(std::string_view text, int* state) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // For "12345" value stops at 12, so a long run of digits cannot overflow it, yet i still
    // passes them all.
    if (value <= 1) value = value * 10 + (text[i] - '0');  // anything above 1 fails anyway
    ++i;
  }
  if (i == digits) return 0;
  if (negative) value = -value;
  if (value < -1 || value > 1) return 0;
  *state = static_cast<int>(value);
  return i;
}

}  // namespace kestrava
