// Decoding of the poll replies into list texts, on hand-made frames.
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>

#include "monitor/StatusDecoder.h"
#include "StatusFrames.h"

namespace kestrava {
namespace {

using test::FrameBytes;

// A column given twice would keep its later text. Reading with at() throws for a missing column,
// so a test also fails when a cell is left out.
std::map<int, std::string> AsMap(const RowCells& cells) {
  std::map<int, std::string> map;
  for (const auto& [column, text] : cells) map[column] = text;
  return map;
}

struct FlagsCase {
  uint8_t flags;
  const char* state;
  const char* errors;
};

void PrintTo(const FlagsCase& c, std::ostream* os) { *os << "flags " << int(c.flags); }

class SystemFlagsTest : public testing::TestWithParam<FlagsCase> {};

TEST_P(SystemFlagsTest, StateAndErrorMark) {
  SystemStatus status;
  ASSERT_TRUE(ParseSystemStatus(test::SystemFrame(GetParam().flags, {}, {}).data(), status));
  const auto cells = AsMap(SystemRowCells(status));
  EXPECT_EQ(cells.at(1), GetParam().state);
  EXPECT_EQ(cells.at(3), GetParam().errors);
}

// 0x40 wins over 0x20, so 0x62 is not "Выход подключен", and 0x01 beside it turns the main source
// into the reserve one (0x63). 0x02 or 0x04 alone means redundancy, and no bits at all shutdown.
// 0x80 leaves the state alone and only sets the error mark: 0xE3 has the state of 0x63.
INSTANTIATE_TEST_SUITE_P(FirstRuleThatApplies, SystemFlagsTest,
                         testing::Values(FlagsCase{0x00, "Выключение", "-"},
                                         FlagsCase{0x02, "Резервирование", "-"},
                                         FlagsCase{0x04, "Резервирование", "-"},
                                         FlagsCase{0x22, "Выход подключен", "-"},
                                         FlagsCase{0x62, "Питание от основного источника", "-"},
                                         FlagsCase{0x63, "Питание от резервного источника", "-"},
                                         FlagsCase{0x44, "Питание от основного источника", "-"},
                                         FlagsCase{0x80, "Выключение", "Ошибки"},
                                         FlagsCase{0xE3, "Питание от резервного источника", "Ошибки"}));

TEST(SystemStatus, SystemNumberOnlyInLongReplies) {
  SystemStatus status;
  ASSERT_TRUE(ParseSystemStatus(test::SystemFrame(0x62, {}, {}, 50).data(), status));
  // A reply of 50 bytes is valid but carries no number; the cell is still given, with an empty
  // text.
  EXPECT_EQ(AsMap(SystemRowCells(status)).at(22), "");
  ASSERT_TRUE(ParseSystemStatus(test::SystemFrame(0x62, {}, {}, 52, 7).data(), status));
  EXPECT_EQ(AsMap(SystemRowCells(status)).at(22), "Номер системы: 7");
}

TEST(SystemStatus, LinkAndEventBytesPerUnit) {
  SystemStatus status;
  ASSERT_TRUE(ParseSystemStatus(test::SystemFrame(0x62, {0, 1}, {0x9F, 0x05}).data(), status));
  // The index is the unit number minus one. Units that the test gives no bytes for read 2 and
  // 0x80.
  EXPECT_EQ(status.link[0], 0);
  EXPECT_EQ(status.link[1], 1);
  EXPECT_EQ(status.link[20], 2);  // unit 21
  EXPECT_EQ(status.event[0], 0x9F);
  EXPECT_EQ(status.event[1], 0x05);
  EXPECT_EQ(status.event[20], 0x80);
}

TEST(SystemStatus, RefusesWrongSourceCodeOrLength) {
  SystemStatus status;
  // 50 bytes is the shortest reply accepted. Each refused frame breaks one rule only: 49 bytes,
  // then source 0x01, then code 0x64, the last two at a length that would do.
  FrameBytes good = test::SystemFrame(0x62, {}, {}, 50);
  EXPECT_TRUE(ParseSystemStatus(good.data(), status));
  EXPECT_FALSE(ParseSystemStatus(test::ReplyFrame(0xFF, 0x62, 49).data(), status));
  EXPECT_FALSE(ParseSystemStatus(test::ReplyFrame(0x01, 0x62, 52).data(), status));
  EXPECT_FALSE(ParseSystemStatus(test::ReplyFrame(0xFF, 0x64, 52).data(), status));
}

TEST(InverterStatus, EveryColumnOfAConnectedModule) {
  test::InverterFields f;
  f.flags = 0x17;  // connected, both buttons, synchronised
  f.event = 0x05;
  // 0x09 lights bits 0 and 3, and 0x08 makes bit 3 flash. Bit 0 gives the X in column 14; bit 3
  // gives the F that opens column 17, since flashing wins over lit.
  f.lit = 0x09;
  f.flashing = 0x08;
  InverterStatus status;
  ASSERT_TRUE(ParseInverterStatus(test::InverterFrame(0x03, f).data(), status));
  const auto cells = AsMap(InverterRowCells(status));
  const std::map<int, std::string> expected = {
      {1, "Выход подключен"},
      {2, "Ошибка: Внезапное падение мощности"},
      {3, "-"},
      {4, "1230Вт"},
      {5, "1500В*А"},
      {6, "5.7 A"},
      {7, "40 %"},
      {8, "230В"},
      {9, "50.0Гц"},
      {10, "230.0В"},
      {11, "6 A"},
      {12, "37 °C/98 °F"},
      {13, "32 °C/89 °F"},
      {14, "X"},
      {15, "_"},
      {16, "_"},
      {17, "F _ _ _"},
      {18, "_"},
      {19, "Кнопка включить"},
      {20, "Кнопка выключить"},
      {21, "Синхронизация"},
  };
  // Comparing the whole map also catches an extra column. Columns 0 and 22 are absent because the
  // status reply does not fill them.
  EXPECT_EQ(cells, expected);
}

TEST(InverterStatus, RedundantModuleWithoutButtons) {
  test::InverterFields f;
  f.flags = 0x00;
  InverterStatus status;
  ASSERT_TRUE(ParseInverterStatus(test::InverterFrame(0x01, f).data(), status));
  const auto cells = AsMap(InverterRowCells(status));
  EXPECT_EQ(cells.at(1), "Резервирование");
  // A clear button bit gives an empty text, not a missing cell.
  EXPECT_EQ(cells.at(19), "");
  EXPECT_EQ(cells.at(20), "");
  EXPECT_EQ(cells.at(21), "");
}

TEST(InverterStatus, FaultSetAndParameterMemoryFaults) {
  test::InverterFields f;
  f.faultByte1 = 0x02;  // fault 9
  InverterStatus status;
  ASSERT_TRUE(ParseInverterStatus(test::InverterFrame(0x01, f).data(), status));
  EXPECT_EQ(AsMap(InverterRowCells(status)).at(3), "Ошибка записи параметра в РПЗУ");
  EXPECT_TRUE(HasParameterMemoryFault(status.faults.data()));
  // Fault n is bit n mod 8 of byte n div 8, so fault 9 is bit 1 of byte 1, value 0x02. Faults 8
  // and 9 count as parameter memory faults; their neighbours 7 and 10 must not.
  const uint8_t fault8[8] = {0, 0x01, 0, 0, 0, 0, 0, 0};
  const uint8_t fault7and10[8] = {0x80, 0x04, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(HasParameterMemoryFault(fault8));
  EXPECT_FALSE(HasParameterMemoryFault(fault7and10));
}

TEST(InverterStatus, RefusesShortReplies) {
  InverterStatus status;
  // The limit of 40 bytes is tested from both sides.
  EXPECT_FALSE(ParseInverterStatus(test::ReplyFrame(0x01, 0x64, 39).data(), status));
  EXPECT_TRUE(ParseInverterStatus(test::ReplyFrame(0x01, 0x64, 40).data(), status));
}

struct IndicatorCase {
  uint8_t lit;
  uint8_t flashing;
  int bit;
  const char* text;
};

void PrintTo(const IndicatorCase& c, std::ostream* os) {
  *os << "lit " << int(c.lit) << " flashing " << int(c.flashing) << " bit " << c.bit;
}

class IndicatorTest : public testing::TestWithParam<IndicatorCase> {};

TEST_P(IndicatorTest, FlashingWinsOverLit) {
  EXPECT_EQ(IndicatorText(GetParam().lit, GetParam().flashing, GetParam().bit), GetParam().text);
}

// Flashing gives F even when the lit bit is clear (0x00 with 0x80). 0x7F has every bit but bit 7
// set, so reading a neighbouring bit by mistake would show X.
INSTANTIATE_TEST_SUITE_P(Bits, IndicatorTest,
                         testing::Values(IndicatorCase{0x00, 0x00, 0, "_"}, IndicatorCase{0x01, 0x00, 0, "X"},
                                         IndicatorCase{0x01, 0x01, 0, "F"}, IndicatorCase{0x00, 0x80, 7, "F"},
                                         IndicatorCase{0x80, 0x00, 7, "X"}, IndicatorCase{0x7F, 0x00, 7, "_"}));

struct LoaderCase {
  uint8_t code;
  bool known;
  const char* text;
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << "code " << int(c.code); }

class LoaderStateTest : public testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderStateTest, Text) {
  EXPECT_EQ(LoaderStateKnown(GetParam().code), GetParam().known);
  EXPECT_EQ(LoaderStateText(GetParam().code), GetParam().text);
}

// The known codes run from 14 to 24; 13 and 25 test the edges, where the text becomes "Неверный
// ответ". 17, 20 and 22 share the failure text, 14 and 16 the updating one.
INSTANTIATE_TEST_SUITE_P(Codes, LoaderStateTest,
                         testing::Values(LoaderCase{13, false, "Неверный ответ"}, LoaderCase{14, true, "Обновление"},
                                         LoaderCase{16, true, "Обновление"},
                                         LoaderCase{17, true, "Обновление неудачно"},
                                         LoaderCase{20, true, "Обновление неудачно"},
                                         LoaderCase{22, true, "Обновление неудачно"},
                                         LoaderCase{23, true, "Встроенное ПО готово к работе"},
                                         LoaderCase{24, true, "Не обнаружено встроенного ПО"},
                                         LoaderCase{25, false, "Неверный ответ"}));

struct AlarmCase {
  uint8_t causes;
  const char* text;
};

void PrintTo(const AlarmCase& c, std::ostream* os) { *os << "causes " << int(c.causes); }

class AlarmCausesTest : public testing::TestWithParam<AlarmCase> {};

TEST_P(AlarmCausesTest, HighestBitFirst) { EXPECT_EQ(AlarmCausesText(GetParam().causes), GetParam().text); }

// 0x81 gives the cause of bit 7 first, then that of bit 0. Bit 4 (0x10) has no text, so alone it
// gives "-", and 0xFF lists seven causes for eight bits. 0x26 is bits 5, 2 and 1, in that order.
INSTANTIATE_TEST_SUITE_P(
    Bits, AlarmCausesTest,
    testing::Values(AlarmCase{0x00, "-"}, AlarmCase{0x10, "-"},
                    AlarmCase{0x81, "Напряжение инвертора, Синхронизация сети"},
                    AlarmCase{0xFF,
                              "Напряжение инвертора, Форма напряжения инвертора, Шина управления, Напряжение сети, "
                              "Форма напряжения сети, Частота в сети, Синхронизация сети"},
                    AlarmCase{0x26, "Шина управления, Форма напряжения сети, Частота в сети"}));

TEST(BypassStatus, EveryColumn) {
  // Byte 36 holds the lit indicators and byte 37 the flashing ones, with bits 0 to 7 in columns 14
  // to 21. 0x19 lights bits 0, 3 and 4, columns 14, 17 and 18; 0x02 makes column 15 flash. Byte 38
  // holds the alarm causes for column 4.
  FrameBytes frame = test::ReplyFrame(0xFA, 0x65, 41, {{5, 0x10}, {6, 0xAC}, {17, 2}, {36, 0x19}, {37, 0x02}, {38, 0x08}});
  // Nine 16-bit values from byte 18 on fill columns 5 to 13 in the same order. Frequencies and
  // powers are in tenths, 501 for 50.1Гц and 98 for 9.8кВт; the temperature is in kelvin, 300 -
  // 273 = 27 °C.
  test::Put16(frame, 18, 231);
  test::Put16(frame, 20, 501);
  test::Put16(frame, 22, 229);
  test::Put16(frame, 24, 499);
  test::Put16(frame, 26, 230);
  test::Put16(frame, 28, 43);
  test::Put16(frame, 30, 98);
  test::Put16(frame, 32, 105);
  test::Put16(frame, 34, 300);
  BypassStatus status;
  ASSERT_TRUE(ParseBypassStatus(frame.data(), status));
  const std::map<int, std::string> expected = {
      {1, "Питание от инверторов"},
      {2, "Переключение на инверторы"},
      {3, "-"},
      {4, "Напряжение сети"},
      {5, "231В"},
      {6, "50.1Гц"},
      {7, "229В"},
      {8, "49.9Гц"},
      {9, "230В"},
      {10, "43 A"},
      {11, "9.8кВт"},
      {12, "10.5кВ*А"},
      {13, "27 °C/80 °F"},
      {14, "X"},
      {15, "F"},
      {16, "_"},
      {17, "X"},
      {18, "X"},
      {19, "_"},
      {20, "_"},
      {21, "_"},
      {22, "Синхронизация"},
  };
  EXPECT_EQ(AsMap(BypassRowCells(status)), expected);
}

TEST(BypassStatus, SwitchStates) {
  EXPECT_EQ(BypassSwitchText(0), "Выключение");
  EXPECT_EQ(BypassSwitchText(1), "Подключение к сети");
  EXPECT_EQ(BypassSwitchText(2), "Питание от инверторов");
  EXPECT_EQ(BypassSwitchText(3), "Unknown");
}

TEST(ThreePhaseStatus, StateColumnNamesThePhaseInForce) {
  ThreePhaseStatus status;
  // Event 0x45 is 0x05 with 0x40 added: the cause stays the same, but the text changes from
  // "Ошибка" to "Конец ошибки".
  ASSERT_TRUE(ParseThreePhaseStatus(test::ReplyFrame(0xF9, 0x77, 19, {{6, 0x45}}).data(), status));
  // The refused 18-byte frame must leave `status` as it was, because the rows below are built from
  // it.
  EXPECT_FALSE(ParseThreePhaseStatus(test::ReplyFrame(0xF9, 0x77, 18).data(), status));
  const char* expected[] = {"Не выбрано ни одной из фаз", "Выбрана фаза L1", "Выбрана фаза L2", "Выбрана фаза L3",
                            "Не выбрано ни одной из фаз"};
  // The phase comes from the caller and not from the reply, so one status serves all five values.
  // 4 is out of range and reads like 0.
  for (uint8_t phase = 0; phase <= 4; ++phase) {
    const auto cells = AsMap(ThreePhaseRowCells(status, phase));
    EXPECT_EQ(cells.at(1), expected[phase]) << int(phase);
    EXPECT_EQ(cells.at(2), "Конец ошибки: Внезапное падение мощности");
    EXPECT_EQ(cells.at(3), "-");
  }
}

TEST(Identification, TextEndsAtItsZeroOrBeforeTheCrc) {
  EXPECT_EQ(IdentificationBytes(test::IdentificationFrame(0x01, "SN 0042").data()), "SN 0042");
  // No terminating zero: the text stops before the CRC bytes.
  FrameBytes unterminated = test::ReplyFrame(0x01, 0x02, 11, {{6, 'A'}, {7, 'B'}, {8, 'C'}});
  // The text starts at byte 6 and ends two bytes before the frame does: 11 - 6 - 2 = 3 characters.
  // A frame of 9 bytes leaves one.
  EXPECT_EQ(IdentificationBytes(unterminated.data()), "ABC");
  FrameBytes shortest = test::ReplyFrame(0x01, 0x02, 9, {{6, 'Z'}});
  EXPECT_EQ(IdentificationBytes(shortest.data()), "Z");
}

}  // namespace
}  // namespace kestrava
