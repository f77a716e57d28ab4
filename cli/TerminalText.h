#pragma once
// Text on its way to a terminal. Text from a device or a file (a module's identification
// and information texts, an update file's description, log texts) may hold control
// characters that would move the cursor, set the terminal's title or colours, or start a
// line of its own; every command prints such text only through TerminalText. Messages of
// the string table go through TerminalMessage: their CR LF line breaks become LF.
// JSON output needs neither: its encoder escapes every control character. Pure
// functions, thread-safe.

#include <string>
#include <string_view>

namespace kestrava {

// The character every replaced one becomes: '?', as a listing of file names shows such
// characters. It survives every step on the way, also the code page 1251 of a message's
// pattern filled in by Format, where U+FFFD would become '?' anyway.
inline constexpr char kReplacedCharacter = '?';

// `text` (UTF-8) with every control character but TAB (U+0000 .. U+001F, U+007F and
// U+0080 .. U+009F) and every byte that is not part of valid UTF-8 replaced by
// kReplacedCharacter, one for each. CR and LF are replaced too: the text stays on its
// line.
std::string TerminalText(std::string_view text);

// A message for the terminal: each CR LF becomes LF and a lone LF stays; everything
// else as TerminalText, so a device's text filled into the message is made safe too.
std::string TerminalMessage(std::string_view text);

}  // namespace kestrava
