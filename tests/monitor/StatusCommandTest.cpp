// kestrava-cli status run as a process against kestrava-sim run as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SimProcessFixture.h"

namespace kestrava {
namespace {

using test::ChildProcess;

// The simulator with two modules whose readings are pinned.
class StatusCommandTest : public test::SimProcessFixture {
 protected:
  // Drift is off and the event interval is zero, so that the values pinned in SetUp stay put while
  // the command reads them.
  StatusCommandTest()
      : SimProcessFixture({KESTRAVA_SIM_PATH, "--modules", "2", "--no-drift", "--event-interval", "0", "--seed", "7"}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimProcessFixture::SetUp());
    Control({
        "set 1 power 1234",        "set 1 apparent 1500",   "set 1 current 57",     "set 1 load 40",
        "set 1 output-voltage 230", "set 1 frequency 500",  "set 1 input-voltage 2300", "set 1 input-current 6",
        "set 1 temp1 310",         "set 1 temp2 305",       "set 2 power 1001",     "set 2 apparent 1100",
        "set 2 current 450",       "set 2 load 30",         "set 2 output-voltage 231", "set 2 frequency 501",
        "set 2 input-voltage 2311", "set 2 input-current 5", "set 2 temp1 320",      "set 2 temp2 330",
        "set bypass switch 2",     "set bypass inverter-voltage 231", "set bypass output-current 43",
    });
  }

  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "status"});
    return args;
  }
};

// The cells of the row with `id` in the JSON output (texts without escapes).
std::vector<std::string> JsonCells(const std::string& json, int id) {
  // The comma after the number closes the match: a search for id 2 does not stop at 21, 22 or 25.
  // The text must agree with the output to the space.
  const std::string start = "{\"id\": " + std::to_string(id) + ", \"cells\": [";
  size_t at = json.find(start);
  if (at == std::string::npos) return {};
  at += start.size();
  std::vector<std::string> cells;
  // Each turn starts on an opening quote. On "A", "B"]} the first turn takes A and steps over the
  // comma and space, the second takes B and stops at the bracket.
  while (at < json.size() && json[at] == '"') {
    const size_t end = json.find('"', at + 1);
    if (end == std::string::npos) return {};
    cells.push_back(json.substr(at + 1, end - at - 1));
    at = end + 1;
    if (json.compare(at, 2, ", ") == 0) at += 2;
  }
  // Cells count only when the row closes right after the last one; a row cut short gives an empty
  // list, the same as a missing row.
  return json.compare(at, 2, "]}") == 0 ? cells : std::vector<std::string>{};
}

// The tests do not pin the indicators, so any of the three marks passes.
bool IsIndicator(const std::string& text) { return text == "F" || text == "X" || text == "_"; }

TEST_F(StatusCommandTest, JsonHoldsTheCellsAsTheListsShowThem) {
  ChildProcess cli(Cli({"--port", port, "--json", "--cycles", "3"}));
  // Reading to the end comes before Wait, so that the child cannot block on a full pipe and its
  // output is complete when checked.
  cli.ReadToEnd();
  const std::string out = cli.Output();
  ASSERT_EQ(cli.Wait(), 0) << cli.Errors();
  // rfind from position 0 can match only at the start, so this is a prefix test; it also fixes the
  // system as the first row.
  EXPECT_EQ(out.rfind("{\"state\": \"Соединен\", \"modules\": [{\"id\": 25, ", 0), 0u) << out;

  const std::vector<std::string> system = JsonCells(out, 25);
  ASSERT_EQ(system.size(), 23u) << out;
  // Over both modules apparent power is 1500 + 1100 = 2600, load is (40 + 30) / 2 = 35 and input
  // current is 6 + 5 = 11. Input voltage is (2300 + 2311 + 1) div 2 = 2306, shown as 230.6В.
  const std::vector<std::string> systemExpected = {
      "Система", "Питание от основного источника", "", "-", "2240Вт", "2600В*А", "50.7 A", "35 %", "231В", "50.1Гц",
      "230.6В", "11 A", "", "", "", "", "", "", "", "-", "-", "", "Номер системы: 1"};
  EXPECT_EQ(system, systemExpected);

  const std::vector<std::string> one = JsonCells(out, 1);
  ASSERT_EQ(one.size(), 23u);
  const std::vector<std::string> oneExpected = {
      "Модуль 1", "Выход подключен", "Инверторная система готова к работе", "-", "1230Вт", "1500В*А", "5.7 A",
      "40 %", "230В", "50.0Гц", "230.0В", "6 A", "37 °C/98 °F", "32 °C/89 °F"};
  // Cells 0 to 13 are compared as exact text; the indicators after them are checked by form alone.
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + 14), oneExpected);
  for (int c : {14, 15, 16, 18}) EXPECT_TRUE(IsIndicator(one[c])) << c << " " << one[c];
  // Four marks with a separator between neighbours make 7 characters, so the marks sit at 0, 2, 4
  // and 6.
  ASSERT_EQ(one[17].size(), 7u) << one[17];
  for (size_t i = 0; i < 7; i += 2) EXPECT_TRUE(IsIndicator(one[17].substr(i, 1))) << one[17];
  EXPECT_EQ(one[17][1], ' ');
  EXPECT_EQ(one[17][5], ' ');
  EXPECT_EQ(one[19], "");
  EXPECT_EQ(one[20], "");
  EXPECT_EQ(one[21], "Синхронизация");
  EXPECT_FALSE(one[22].empty());

  const std::vector<std::string> bypass = JsonCells(out, 21);
  ASSERT_EQ(bypass.size(), 24u);
  EXPECT_EQ(bypass[0], "Обводная цепь");
  EXPECT_EQ(bypass[1], "Питание от инверторов");
  EXPECT_EQ(bypass[5], "231В");
  EXPECT_EQ(bypass[10], "43 A");
  // Rows in list order: the system, then modules by number.
  EXPECT_LT(out.find("{\"id\": 25,"), out.find("{\"id\": 1,"));
  EXPECT_LT(out.find("{\"id\": 1,"), out.find("{\"id\": 2,"));
  EXPECT_LT(out.find("\"modules\""), out.find("\"bypass\": [{\"id\": 21,"));
}

TEST_F(StatusCommandTest, PlainTablesAreAligned) {
  ChildProcess cli(Cli({"--port", port, "--cycles", "2", "--timeout", "500", "--baud", "4800"}));
  cli.ReadToEnd();
  const std::string out = cli.Output();
  ASSERT_EQ(cli.Wait(), 0) << cli.Errors();
  std::vector<std::string> lines;
  // Splits at line feeds and keeps blank lines as empty strings, which the fixed indexes below
  // count on.
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(out.substr(at, end - at));
  ASSERT_GE(lines.size(), 8u) << out;
  EXPECT_EQ(lines[0], "Состояние: Соединен");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind("Номер устройства (отсортирован)  Состояние", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("Серийный номер"), std::string::npos);
  // Column 1 starts at the same character in the header and in every row.
  const auto characters = [](const std::string& text, size_t bytes) {
    size_t n = 0;
    // Leaves out UTF-8 continuation bytes (10xxxxxx), since a Cyrillic letter takes two bytes:
    // "Модуль 1 " is 15 bytes but 9 characters.
    for (size_t i = 0; i < bytes; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
  };
  // The first heading takes 31 characters and two spaces follow, so column 1 starts at character
  // 33, though find gives byte 60.
  const size_t header = characters(lines[2], lines[2].find("Состояние"));
  EXPECT_EQ(lines[3].rfind("Система ", 0), 0u);
  EXPECT_EQ(characters(lines[3], lines[3].find("Питание от основного источника")), header);
  EXPECT_EQ(lines[4].rfind("Модуль 1 ", 0), 0u);
  EXPECT_EQ(characters(lines[4], lines[4].find("Выход подключен")), header);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7].rfind("Обводная цепь  Состояние", 0), 0u) << lines[7];
  EXPECT_EQ(lines[8].rfind("Обводная цепь  Питание от инверторов", 0), 0u) << lines[8];
}

TEST_F(StatusCommandTest, WatchPrintsEveryCycleUntilInterrupted) {
  // With --watch, --cycles 1 does not end the run: three lines are awaited from this one process.
  ChildProcess cli(Cli({"--port", port, "--json", "--watch", "--cycles", "1"}));
  const std::string out = cli.WaitForLines(3);
  ASSERT_GE(std::count(out.begin(), out.end(), '\n'), 3) << cli.Errors();
  cli.Signal(SIGINT);
  // An interrupt is a normal way out of --watch, so the run must exit with 0 rather than die by
  // the signal.
  EXPECT_EQ(cli.Wait(), 0);
  // The simulator is free again: the link was closed in order.
  ChildProcess again(Cli({"--port", port, "--json", "--cycles", "1"}));
  again.ReadToEnd();
  EXPECT_EQ(again.Wait(), 0) << again.Errors();
}

TEST(StatusCommandThreePhase, PhaseOptionAnswersThePhaseDialog) {
  ChildProcess sim({KESTRAVA_SIM_PATH, "--modules", "1", "--three-phase", "--no-drift", "--event-interval", "0"});
  ASSERT_TRUE(sim.Started());
  const std::string port = sim.ReadLine();
  // The default cycles count from the phase's choice, after which the lists start over: a
  // three-phase system shows its phase's modules with their status as a plain one does.
  for (const char* phase : {"3", "0"}) {
    std::vector<std::string> args = {KESTRAVA_CLI_PATH, "status", "--port", port, "--json", "--phase", phase};
    // With phase 0 nothing is chosen, so there is no choice for the default count to start from
    // and the cycles are given outright.
    if (std::string(phase) == "0") args.insert(args.end(), {"--cycles", "4"});
    ChildProcess cli(args);
    cli.ReadToEnd();
    const std::string out = cli.Output();
    ASSERT_EQ(cli.Wait(), 0) << cli.Errors();
    const std::vector<std::string> controller = JsonCells(out, 22);
    ASSERT_EQ(controller.size(), 23u) << out;
    if (std::string(phase) == "3") {
      EXPECT_EQ(controller[1], "Выбрана фаза L3");
      const std::vector<std::string> module = JsonCells(out, 1);  // module 1 of phase L3 answers
      ASSERT_EQ(module.size(), 23u) << out;
      EXPECT_EQ(module[1], "Выход подключен") << out;
    } else {
      EXPECT_EQ(controller[1], "Не выбрано ни одной из фаз");  // the dialog was cancelled
      EXPECT_TRUE(JsonCells(out, 1).empty()) << out;           // no phase: the modules stay unseen
    }
  }
  sim.Send("quit\n");
  EXPECT_EQ(sim.Wait(), 0);
}

// args holds what follows the subcommand; message is a fragment looked for in standard error, not
// the whole text.
struct BadArguments {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class StatusArgumentsTest : public testing::TestWithParam<BadArguments> {};

TEST_P(StatusArgumentsTest, RefusedWithAReason) {
  std::vector<std::string> args = {KESTRAVA_CLI_PATH, "status"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ChildProcess cli(args);
  cli.ReadToEnd();
  const std::string out = cli.Output();
  const std::string errors = cli.Errors();
  EXPECT_EQ(cli.Wait(), GetParam().status);
  EXPECT_EQ(out, "");
  EXPECT_NE(errors.find(GetParam().message), std::string::npos) << errors;
}

// Status 2 stands for refused options, 1 for a port that cannot be opened; the cases with port x
// end with 2, so the options are judged first. Limits are tried one step outside: 499 against the
// 500 used above, 4 against phase 3. The names become part of the test names, so they must keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusArgumentsTest,
    testing::Values(BadArguments{"NoPort", {"--json"}, 2, "--port is required"},
                    BadArguments{"PhaseOutOfRange", {"--port", "x", "--phase", "4"}, 2, "--phase must be"},
                    BadArguments{"TimeoutTooShort", {"--port", "x", "--timeout", "499"}, 2, "--timeout must be"},
                    BadArguments{"TimeoutTooLong", {"--port", "x", "--timeout", "5001"}, 2, "--timeout must be"},
                    BadArguments{"NoCycles", {"--port", "x", "--cycles", "0"}, 2, "--cycles must be"},
                    BadArguments{"UnknownOption", {"--port", "x", "--fast"}, 2, "unknown option '--fast'"},
                    BadArguments{"PortMissing", {"--port", "/nonexistent/kestrava-tty"}, 1,
                                 "Невозможно открыть последовательный порт /nonexistent/kestrava-tty"}),
    [](const testing::TestParamInfo<BadArguments>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava
