/*
 * Tests for white space by character code, so the result does not depend on the locale.
 */
#include "params/FileTextHelpers.h"

namespace kestrava {

bool IsFileBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsFileBlank(text[i])) ++i;
  return text.substr(i);
}

}  // namespace kestrava
