#pragma once
// Small text helpers shared by the windows and the file formats.
// Pure functions unless stated, thread-safe.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/StringTable.h"

namespace kestrava {

// Overwrites every character of `text` with 'x', last to first, then empties it. For
// password texts before they are replaced or released.
void WipeText(std::string& text);

// Writes all bytes of `text` to the open file descriptor `fd` (or stream `file`) in one
// write. True only if the write succeeded and moved exactly text.size() bytes. The caller
// keeps ownership of the file.
bool WriteTextToFile(int fd, std::string_view text);
bool WriteTextToFile(std::FILE* file, std::string_view text);

// A double quote, every byte of `text` that is neither a control character (below 0x20,
// or 0x7F) nor a double quote, then a double quote.
std::string QuoteText(std::string_view text);

// The bytes between the first and the second double quote of `text`. Nothing when `text`
// is empty, does not begin with a double quote, or holds no second one.
std::optional<std::string> UnquoteText(std::string_view text);

// The filter of the file dialogs for files described by string `description` with
// `extension`: "<description> (*.ext)|*.ext|All files (*.*)|*.*||".
std::string FileFilterText(StringId description, std::string_view extension);

}  // namespace kestrava
