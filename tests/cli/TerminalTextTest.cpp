// What reaches the terminal of a device's or a file's text, and of a message.
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrava {
namespace {

// The mark expected for each character or stray byte that is replaced.
const std::string R = "?";

struct TextCase {
  const char* name;
  std::string in;
  std::string text;     // TerminalText
  // Line feeds survive only here, and a CR directly before one is dropped: "a\r\r\nb" keeps its
  // first CR as a mark and gives "a?\nb".
  std::string message;  // TerminalMessage
};

// gtest finds this by argument lookup and prints the name instead of the raw control bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TerminalTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextCases, ReplacesWhatCouldDriveTheTerminal) {
  EXPECT_EQ(TerminalText(GetParam().in), GetParam().text);
  EXPECT_EQ(TerminalMessage(GetParam().in), GetParam().message);
}

// A well-formed C1 control such as C2 9B gives one mark for its two bytes, while malformed input
// gives one per byte: the 11 bytes after "1m" give 11 marks. Literals are split after \x9B because
// a hex escape would swallow the digits that follow. The zero-byte case passes its length, 6, or
// the string would end at the zero. Names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalTextCases,
    testing::Values(
        TextCase{"PlainTextAndTabStay", "Модуль 2\tSN 2119-0547 °C", "Модуль 2\tSN 2119-0547 °C",
                 "Модуль 2\tSN 2119-0547 °C"},
        TextCase{"TitleSequence", "a\x1B]0;x\x07z", "a" + R + "]0;x" + R + "z", "a" + R + "]0;x" + R + "z"},
        TextCase{"ColourSequence", "\x1B[31mred", R + "[31mred", R + "[31mred"},
        TextCase{"CarriageReturnAlone", "ok\rforged", "ok" + R + "forged", "ok" + R + "forged"},
        TextCase{"LineBreaks", "a\r\nb\nc", "a" + R + R + "b" + R + "c", "a\nb\nc"},
        TextCase{"CrBeforeCrLf", "a\r\r\nb", "a" + R + R + R + "b", "a" + R + "\nb"},
        TextCase{"ZeroBellBackspaceDelete", std::string("a\0b\x07\x08\x7F", 6), "a" + R + "b" + R + R + R,
                 "a" + R + "b" + R + R + R},
        // C1 controls as UTF-8 (U+009B is CSI for some terminals) and as raw bytes.
        TextCase{"C1Controls", "x\xC2\x9B" "31m\xC2\x85y\xC2\xA0", "x" + R + "31m" + R + "y\xC2\xA0",
                 "x" + R + "31m" + R + "y\xC2\xA0"},
        TextCase{"BytesThatAreNotUtf8", "\x9B" "1m\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82",
                 R + "1m" + R + R + R + R + R + R + R + R + R + R + R,
                 R + "1m" + R + R + R + R + R + R + R + R + R + R + R},
        TextCase{"FourByteCharacterStays", "\xF0\x9F\x94\x8B", "\xF0\x9F\x94\x8B", "\xF0\x9F\x94\x8B"}),
    [](const testing::TestParamInfo<TextCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava
