// The text forms of the three bindings: what the controls show, what they read back,
// and their message, range and file forms.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "params/CCheckBinding.h"
#include "params/CNumberBinding.h"
#include "params/CRadioPairBinding.h"

namespace kestrava {
namespace {

// Drives each binding as a user or a settings file would and checks the conversion between raw
// numbers and text. A number binding shows raw * scale + offset, and Read reverses this; -1 stands
// for an empty edit and -2 for text that is no acceptable number. The check box and the radio pair
// hold a state of 0, 1 or -1 for unknown and share one file form. Parse returns how many
// characters it took, with 0 as refusal, so a caller can go on with the rest of the line.
struct ReadCase {
  double scale;
  double offset;
  int decimals;
  std::string text;
  int raw;
};

// The range 0 to 65535 is checked after rounding: -0.04 at scale 0.1 is -0.4, which rounds to 0
// and passes, while -0.06 rounds to -1 and is refused. That must give -2, since -1 would pass for
// an empty edit; the same holds for -274 with offset -273. Blanks around a number are ignored, but
// blanks alone are not empty. An exponent is accepted; nan, inf and hexadecimal are not, although
// the C library's number parsing would take them.
TEST(NumberBindingTest, ReadsTypedTextToTheNearestRawValue) {
  const std::vector<ReadCase> cases = {
      {0.1, 0, 1, "170.5", 1705},   {0.1, 0, 1, "170.54", 1705}, {0.1, 0, 1, "170.56", 1706},
      {0.1, 0, 1, "-0.04", 0},      {0.1, 0, 1, "-0.06", -2},    {0.1, 0, 1, "170,5", -2},
      {0.1, 0, 1, "  12  ", 120},   {0.1, 0, 1, "12abc", -2},    {0.1, 0, 1, "", -1},
      {0.1, 0, 1, "   ", -2},       {0.1, 0, 1, "6553.6", -2},   {0.1, 0, 1, "6553.5", 65535},
      {1, -273, 0, "70", 343},      {1, -273, 0, "-273", 0},     {1, -273, 0, "-274", -2},
      {1, 0, 0, "65535", 65535},    {1, 0, 0, "65536", -2},      {1, 0, 0, "1e2", 100},
      {1, 0, 0, "+5", 5},           {1, 0, 0, "+-5", -2},        {1, 0, 0, "nan", -2},
      {1, 0, 0, "inf", -2},         {1, 0, 0, "0x10", -2},       {1, 0, 0, "\t7\r\n", 7},
  };
  for (const ReadCase& c : cases) {
    CNumberBinding binding(1000, IDS_UNIT_VOLTS, c.scale, c.offset, c.decimals);
    binding.Edit().OnUserText(c.text);
    EXPECT_EQ(binding.Read(), c.raw) << '"' << c.text << "\" scale " << c.scale << " offset " << c.offset;
  }
}

TEST(NumberBindingTest, WritesAndFormatsWithScaleOffsetAndUnit) {
  CNumberBinding volts(1022, IDS_UNIT_VOLTS, 0.1, 0, 1);
  volts.Write(1705);
  EXPECT_EQ(volts.Edit().Text(), "170.5");
  EXPECT_EQ(volts.FormatValue(1705), "170.5В");
  EXPECT_EQ(volts.AllowedText(380, 480), "38.0 ... 48.0В");
  // The unknown value empties the edit instead of showing a number.
  volts.Write(-1);
  EXPECT_EQ(volts.Edit().Text(), "");

  CNumberBinding celsius(1058, IDS_UNIT_CELSIUS, 1, -273, 0);
  celsius.Write(343);
  EXPECT_EQ(celsius.Edit().Text(), "70");
  // The unit's text decides the spacing: the degree sign is set apart, the volt letter is not.
  EXPECT_EQ(celsius.FormatValue(343), "70 °C");
  // The -1 becomes 65535, and 65535 - 273 is 65262; unlike Write, FormatValue does not treat it as
  // unknown.
  EXPECT_EQ(celsius.FormatValue(-1), "65262 °C");  // taken as unsigned 16-bit

  // String id 0 means no unit.
  CNumberBinding count(1011, static_cast<StringId>(0), 1, 0, 0);
  EXPECT_EQ(count.FormatValue(5), "5");
}

TEST(NumberBindingTest, PointStaysTheSeparatorUnderACommaLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  CNumberBinding volts(1022, IDS_UNIT_VOLTS, 0.1, 0, 1);
  volts.Write(1705);
  EXPECT_EQ(volts.Edit().Text(), "170.5");
  EXPECT_EQ(volts.Read(), 1705);
  volts.Edit().OnUserText("170,5");
  // A comma is refused even where the locale uses it, so typed text means the same on every
  // machine.
  EXPECT_EQ(volts.Read(), -2);
  // The locale belongs to the whole process; left changed, it would reach the tests that run
  // later.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberBindingTest, FileFormIsTheQuotedEditText) {
  CNumberBinding binding(1000, IDS_UNIT_VOLTS, 0.1, 0, 1);
  // The 7 counts both quotes and the five characters between them; the rest of the line is left
  // alone. With `true` the text is checked but not put into the edit.
  EXPECT_EQ(binding.Parse("\"170.0\" rest", true), 7u);
  EXPECT_EQ(binding.Edit().Text(), "");  // only checked
  EXPECT_EQ(binding.Parse("\"17\"", false), 4u);
  EXPECT_EQ(binding.Edit().Text(), "17");
  EXPECT_EQ(binding.Parse("\"no end", false), 0u);
  EXPECT_EQ(binding.Parse("17\"", false), 0u);
  EXPECT_EQ(binding.Parse("\"\"", false), 2u);
  // The file form ends at the next quote, so a quote inside the text would cut it short; it is
  // dropped, and so is the tab.
  binding.Edit().OnUserText("a\"b\tc");
  EXPECT_EQ(binding.GetFileText(), "\"abc\"");
}

// The box is ticked when the state equals the polarity, so with polarity 0 a state of 0 shows a
// tick and reads "Истина". Unknown stays -1 whatever the polarity.
TEST(CheckBindingTest, PolarityDecidesTheTickWordsFollowTheTick) {
  struct Case {
    int polarity;
    int state;
    int tick;
    std::string word;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, "Истина"}, {1, 0, 0, "Ложь"}, {0, 1, 0, "Ложь"}, {0, 0, 1, "Истина"}, {1, -1, -1, ""}, {0, -1, -1, ""},
  };
  for (const Case& c : cases) {
    CCheckBinding binding(1020, c.polarity, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE);
    binding.Write(c.state);
    EXPECT_EQ(binding.Button().CheckState(), c.tick) << c.polarity << "/" << c.state;
    EXPECT_EQ(binding.Read(), c.state);
    if (c.state >= 0) {
      EXPECT_EQ(binding.FormatValue(c.state), c.word) << c.polarity << "/" << c.state;
    }
  }
  CCheckBinding binding(1020, 1, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE);
  EXPECT_EQ(binding.AllowedText(0, 1), "Ложь или Истина");
  // When both ends of the range are the same, only that one word is given.
  EXPECT_EQ(binding.AllowedText(1, 1), "Истина");
}

// From unknown the first click always gives 0, and only later clicks alternate.
TEST(CheckBindingTest, ClickTogglesAndLeavesUnknownForZero) {
  CCheckBinding binding(1020, 1, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE);
  binding.Write(-1);
  binding.Button().OnClicked();
  EXPECT_EQ(binding.Read(), 0);
  binding.Button().OnClicked();
  EXPECT_EQ(binding.Read(), 1);
  binding.Button().OnClicked();
  EXPECT_EQ(binding.Read(), 0);
}

// Blanks and the sign count among the characters taken: "  1" takes 3. In "1, \"5\"" only the 1 is
// taken, but "10" is refused whole rather than read as 1 with a rest.
TEST(StateBindingTest, FileFormOfCheckAndRadio) {
  struct Case {
    std::string text;
    size_t taken;
    // Refused rows hold 7 as a filler, which is never compared.
    int state;  // after a parse that is applied
  };
  const std::vector<Case> cases = {
      {"1, \"5\"", 1, 1}, {"0", 1, 0}, {"-1", 2, -1}, {"  1", 3, 1}, {"+1", 2, 1},
      {"2", 0, 7},        {"-2", 0, 7}, {"", 0, 7},    {"x", 0, 7},  {"10", 0, 7},
  };
  for (const Case& c : cases) {
    CCheckBinding check(1020, 1, IDS_PARAM_WORD_FALSE, IDS_PARAM_WORD_TRUE);
    CRadioPairBinding radio(1155, 1154, IDS_PARAM_WORD_MAINS, IDS_PARAM_WORD_INVERTERS);
    // Both start from a known 0, so that a refused text can be seen to leave the state as it was.
    check.Write(0);
    radio.Write(0);
    EXPECT_EQ(check.Parse(c.text, false), c.taken) << c.text;
    EXPECT_EQ(radio.Parse(c.text, false), c.taken) << c.text;
    const int expected = c.taken == 0 ? 0 : c.state;
    EXPECT_EQ(check.Read(), expected) << c.text;
    EXPECT_EQ(radio.Read(), expected) << c.text;
    EXPECT_EQ(check.GetFileText(), std::to_string(expected));
  }
}

// The mark goes to the button of the selected state; with the state unknown neither is selected,
// so both carry it.
TEST(RadioPairBindingTest, SelectedButtonCarriesTheMark) {
  CRadioPairBinding radio(1155, 1154, IDS_PARAM_WORD_MAINS, IDS_PARAM_WORD_INVERTERS);
  radio.Write(1);
  EXPECT_EQ(radio.Button(0).CheckState(), 0);
  EXPECT_EQ(radio.Button(1).CheckState(), 1);
  radio.SetMark(ControlMark::Changed);
  EXPECT_EQ(radio.Button(1).Mark(), ControlMark::Changed);
  EXPECT_EQ(radio.Button(0).Mark(), ControlMark::Normal);
  radio.Write(-1);
  radio.SetMark(ControlMark::Unacceptable);
  EXPECT_EQ(radio.Button(0).Mark(), ControlMark::Unacceptable);
  EXPECT_EQ(radio.Button(1).Mark(), ControlMark::Unacceptable);
  radio.Button(0).OnClicked();
  EXPECT_EQ(radio.Read(), 0);
  EXPECT_EQ(radio.FormatValue(0), "Сеть");
  EXPECT_EQ(radio.FormatValue(1), "Инверторы");
  EXPECT_EQ(radio.AllowedText(0, 1), "Сеть или Инверторы");
  // Marks decide the enabled state; the first one applied enables the control.
  CRadioPairBinding fresh(1155, 1154, IDS_PARAM_WORD_MAINS, IDS_PARAM_WORD_INVERTERS);
  // A control starts disabled and stays so until a mark is applied; after that, Inactive disables
  // it again.
  EXPECT_FALSE(fresh.Button(0).Enabled());
  fresh.SetMark(ControlMark::Normal);
  EXPECT_TRUE(fresh.Button(0).Enabled());
  fresh.SetMark(ControlMark::Inactive);
  EXPECT_FALSE(fresh.Button(1).Enabled());
}

}  // namespace
}  // namespace kestrava
