/*
 * Builds and splits the lines of the driver socket: outgoing values are quoted with escapes, and
 * SplitNutWords undoes the same quoting in one pass over a received line.
 */
#include "nut/NutProtocol.h"

namespace kestrava {

std::string QuoteNutValue(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string NutSetInfo(std::string_view name, std::string_view value) {
  return "SETINFO " + std::string(name) + " " + QuoteNutValue(value) + "\n";
}

std::string NutDelInfo(std::string_view name) { return "DELINFO " + std::string(name) + "\n"; }

std::vector<std::string> SplitNutWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the quote state, so an escaped quote never opens or closes a group; a lone
    // backslash at the end of the line is kept as a character.
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (quoted) {
      if (c == '"') quoted = false;
      else word += c;
    } else if (c == '"') {
      quoted = true;
      // Marks a word even when nothing stands between the quotes, so "" yields an empty word.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace kestrava
