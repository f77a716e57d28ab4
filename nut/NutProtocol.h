#pragma once
// The text of NUT's driver/server socket protocol: one command per line, words separated
// by blanks, a word with blanks or special characters inside double quotes, and within
// quotes a backslash before every embedded double quote or backslash (NUT's parseconf
// rules). Pure functions, thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// `value` in double quotes with `"` and `\` escaped: a"b\c -> "a\"b\\c".
std::string QuoteNutValue(std::string_view value);

// "SETINFO name \"value\"\n" and "DELINFO name\n".
std::string NutSetInfo(std::string_view name, std::string_view value);
std::string NutDelInfo(std::string_view name);

// Splits one received line (without its line feed) into words by the same rules: blanks
// separate words, double quotes group them, a backslash takes the next character as it
// is (inside or outside quotes), and a # outside a word starts a comment. An unclosed
// quote ends at the end of the line.
std::vector<std::string> SplitNutWords(std::string_view line);

}  // namespace kestrava
