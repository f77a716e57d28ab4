// Quoting and splitting of the driver socket protocol's lines, the ASCII form of texts,
// and the lines the driver's state sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nut/NutDriverState.h"
#include "nut/NutProtocol.h"
#include "nut/NutText.h"

namespace kestrava {
namespace {

// Checks the text exchanged over the driver socket: quoting values and splitting lines into words,
// reducing texts to ASCII, and the lines a state object yields when it is updated or dumped. Each
// quoted value is split again, so a change to the escaping has to be made on both sides. The state
// test is one running sequence in which each expected text depends on the calls before it.
TEST(NutProtocolTest, QuotesAndEscapesValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"OL", "\"OL\""},
      {"OB LB", "\"OB LB\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"# not a comment", "\"# not a comment\""},
  };
  for (const auto& [value, quoted] : cases) {
    EXPECT_EQ(QuoteNutValue(value), quoted) << value;
    // What upsd parses back is the value itself.
    const std::vector<std::string> words = SplitNutWords("SETINFO x " + quoted);
    // Fatal because words[2] is read next; a value broken at a space, such as OB LB, would give
    // four words.
    ASSERT_EQ(words.size(), 3u) << quoted;
    EXPECT_EQ(words[2], value);
  }
  EXPECT_EQ(NutSetInfo("ups.status", "OB LB"), "SETINFO ups.status \"OB LB\"\n");
  EXPECT_EQ(NutDelInfo("ups.temperature"), "DELINFO ups.temperature\n");
}

// A '#' starts a comment at the beginning of a word but is kept inside one, as in b#c. A backslash
// outside quotes joins the next character to the word, and a quote left open ends with the line.
// An empty pair of quotes counts as a word, while a blank line gives none. A trailing carriage
// return is dropped.
TEST(NutProtocolTest, SplitsServerLinesIntoWords) {
  using Words = std::vector<std::string>;
  const std::pair<std::string, Words> cases[] = {
      {"PING", {"PING"}},
      {"DUMPALL\r", {"DUMPALL"}},
      {"  SET  ups.id   \"Data room\" TRACKING 2d ", {"SET", "ups.id", "Data room", "TRACKING", "2d"}},
      {"INSTCMD load.off 10", {"INSTCMD", "load.off", "10"}},
      {"SET a \"x\\\"y\"", {"SET", "a", "x\"y"}},
      {"SET a b\\ c", {"SET", "a", "b c"}},
      {"SET a \"\"", {"SET", "a", ""}},
      {"SET a \"open", {"SET", "a", "open"}},
      {"# a comment", {}},
      {"PING # trailing", {"PING"}},
      {"SET a b#c", {"SET", "a", "b#c"}},
      {"", {}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(SplitNutWords(line), words) << line;
}

// Replacement goes by character, not by byte: the three UTF-8 bytes of № become one '?'. Tab, CR
// and LF each turn into a space, other control characters into '?'. A hard sign vanishes, and a
// capital that needs several letters has just the first in upper case, as in ShchIT.
TEST(NutTextTest, AsciiPassesAndTheRestIsTransliterated) {
  const std::pair<std::string, std::string> cases[] = {
      {"INV 10kVA/230V SN 2120-5413", "INV 10kVA/230V SN 2120-5413"},
      {"Модуль", "Modul"},
      {"ЩИТ щит", "ShchIT shchit"},
      {"Объект ёж Эхо", "Obekt yozh Ekho"},
      {"Ўзбек Їжак", "Uzbek Yizhak"},
      {"№5 °C", "?5 ?C"},
      {"a\tb\r\nc", "a b  c"},
      {std::string("x\x01y\x7F", 4), "x?y?"},
      {"\xff\xd0", "??"},        // malformed UTF-8
      {"\xe2\x82", "?"},         // cut short
      {"\xc0\xaf", "??"},        // overlong
  };
  for (const auto& [text, ascii] : cases) EXPECT_EQ(NutAscii(text), ascii) << text;
}

TEST(NutDriverStateTest, SendsOnlyWhatChangedAndDumpsTheWhole) {
  NutDriverState state;
  EXPECT_EQ(state.Dump(), "DATASTALE\nDUMPDONE\n");
  // The lines come out ordered by name, not in the order given.
  EXPECT_EQ(state.Publish({{"ups.status", "OL"}, {"ups.load", "40"}}),
            "SETINFO ups.load \"40\"\nSETINFO ups.status \"OL\"\n");
  EXPECT_EQ(state.Publish({{"ups.status", "OL"}, {"ups.load", "40"}}), "");
  // Publish takes the whole set, so leaving out ups.load deletes it, and the deletion is sent
  // before the changed value.
  EXPECT_EQ(state.Publish({{"ups.status", "OB"}}), "DELINFO ups.load\nSETINFO ups.status \"OB\"\n");
  EXPECT_EQ(state.Dump(), "DATASTALE\nSETINFO ups.status \"OB\"\nDUMPDONE\n");

  // The state starts out stale, so this changes nothing and sends nothing.
  EXPECT_EQ(state.SetFresh(false), "");
  EXPECT_EQ(state.SetFresh(true), "DATAOK\n");
  EXPECT_EQ(state.SetFresh(true), "");
  // In a dump DATASTALE stands before the values but DATAOK after them, so a reader hears that the
  // data is good once it has all of it.
  EXPECT_EQ(state.Dump(), "SETINFO ups.status \"OB\"\nDATAOK\nDUMPDONE\n");
  EXPECT_EQ(state.SetFresh(false), "DATASTALE\n");
}

}  // namespace
}  // namespace kestrava
