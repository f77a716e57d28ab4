// kestrava-cli log run as a process against kestrava-sim run as a process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/CodeTexts.h"
#include "app/Cp1251.h"
#include "support/ChildProcess.h"
#include "support/SimProcessFixture.h"

namespace kestrava {
namespace {

// A final newline adds no empty line: "a\nb\n" gives two entries, so the size equals the number of
// rows printed.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps empty columns, including a last one: n tabs always give n + 1 columns, so "a\t\tb" gives
// three and a line without tabs gives one.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    columns.push_back(line.substr(from, tab - from));
  columns.push_back(line.substr(from));
  return columns;
}

// Two modules and the bypass, twelve entries in each log, no events of their own.
class CliLogTest : public test::SimProcessFixture {
 protected:
  CliLogTest()
      : SimProcessFixture({KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--log-entries", "12", "--seed", "3"}) {}
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "log", "--port", port});
    return args;
  }
};

TEST_F(CliLogTest, ModuleLogIsPrintedAndWrittenAsTheWindowSavesIt) {
  char folder[] = "/tmp/kestrava-cli-log-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/module-1.txt";
  test::ChildProcess cli(Cli({"--module", "1", "--out", path}));
  cli.ReadToEnd();
  const std::vector<std::string> lines = SplitLines(cli.Output());
  EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
  ASSERT_EQ(lines.size(), 12u);
  for (const std::string& line : lines) {
    ASSERT_EQ(Columns(line).size(), 4u) << line;
    EXPECT_EQ(Columns(line)[2], "1") << line;
  }
  EXPECT_EQ(Columns(lines.front())[3], "Журнал очищен");  // the oldest entry of the history

  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = FromCp1251(file);
  EXPECT_EQ(text.rfind("Файл журнала создан Kestrava ", 0), 0u);
  EXPECT_NE(text.find("\r\n\r\nМодуль 1 ID: "), std::string::npos);
  // Line ends are counted on the raw bytes: 12 for the entries and 6 for the rest of the file, 18
  // in all. Equal counts of both characters fit CRLF endings.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6 + 12);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 6 + 12);
  // The file has to go first, because rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(folder);
}

TEST_F(CliLogTest, SystemLogShowsEveryUnitAndFollowsNewEventsUntilInterrupted) {
  test::ChildProcess cli(Cli({"--system", "--follow"}));
  // The first read of three logs of 12 entries; events that several units logged at the
  // same moment are one row. Under --follow every row is numbered, in list order.
  const std::vector<std::string> first = SplitLines(cli.WaitForLines(20));
  const size_t rows = first.size();
  ASSERT_GE(rows, 20u) << cli.Errors();
  bool bypass = false;
  for (size_t i = 0; i < rows; ++i) {
    const std::vector<std::string> cells = Columns(first[i]);
    ASSERT_EQ(cells.size(), 5u) << first[i];
    EXPECT_EQ(cells[0], std::to_string(i + 1));
    bypass = bypass || cells[3].find("Обводная цепь") != std::string::npos;
  }
  EXPECT_TRUE(bypass);
  // The same new event of modules 2 and 1 at once is traced and printed for both: as
  // one row of each, or (merged) as the first unit's row and then, under its number
  // again, the row naming both.
  sim.Send("event 2 0x8A\nevent 1 0x8A\n");
  const std::string text = EventCodeText(0x8A);
  const auto numberOf = [&](const std::string& modules) {
    for (const std::string& line : SplitLines(cli.Output())) {
      const std::vector<std::string> cells = Columns(line);
      if (cells.size() == 5 && cells[3] == modules && cells[4] == text) return cells[0];
    }
    return std::string();
  };
  const auto both = [&] {
    return (!numberOf("1").empty() && !numberOf("2").empty()) || !numberOf("1-2").empty();
  };
  for (size_t count = rows + 1; !both() && count < rows + 200; ++count) {
    if (SplitLines(cli.WaitForLines(count)).size() < count) break;  // nothing more was printed
  }
  ASSERT_TRUE(both()) << cli.Output();
  if (!numberOf("1-2").empty()) {
    // An update, not a second event: the number the single unit's row had.
    const std::string single = !numberOf("2").empty() ? numberOf("2") : numberOf("1");
    EXPECT_EQ(numberOf("1-2"), single) << cli.Output();
  } else {
    EXPECT_NE(numberOf("1"), numberOf("2"));
  }
  cli.Signal(SIGINT);
  cli.ReadToEnd();
  EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
}

TEST_F(CliLogTest, AUnitThatIsNotThereEndsWithStatusOne) {
  // The simulator runs two modules, so 7 is a valid number with nobody behind it. That is status
  // 1, unlike the malformed arguments below, which give 2.
  test::ChildProcess cli(Cli({"--module", "7"}));
  cli.ReadToEnd();
  EXPECT_EQ(cli.Output(), "");
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_NE(cli.Errors().find("kestrava-cli log: "), std::string::npos);
}

// Installations where units are found only after a few poll cycles: the module off the
// control bus is probed from the fifth cycle on, and in a three-phase installation the
// modules answer at the chosen phase's addresses only once the controller has been
// found and the system has reported them.
struct InstallationCase {
  const char* name;
  std::vector<std::string> sim;
  std::vector<std::string> cli;
  std::vector<std::string> units;  // module column texts that must appear
  bool onlyThese;                  // every row names one of `units`
};

void PrintTo(const InstallationCase& c, std::ostream* os) { *os << c.name; }

class CliLogInstallationTest : public testing::TestWithParam<InstallationCase> {};

TEST_P(CliLogInstallationTest, EveryUnitThePollCycleFindsIsRead) {
  const InstallationCase& c = GetParam();
  std::vector<std::string> simArgs = {KESTRAVA_SIM_PATH, "--event-interval", "0", "--log-entries", "12", "--seed", "3"};
  simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
  test::ChildProcess sim(simArgs);
  ASSERT_TRUE(sim.Started());
  const std::string port = sim.ReadLine();
  std::vector<std::string> args = {KESTRAVA_CLI_PATH, "log", "--port", port, "--timeout", "500"};
  args.insert(args.end(), c.cli.begin(), c.cli.end());
  const test::ChildRun run = test::RunToEnd(args);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  EXPECT_GE(lines.size(), 12u);
  std::vector<std::string> named;
  for (const std::string& line : lines) {
    const std::vector<std::string> cells = Columns(line);
    ASSERT_EQ(cells.size(), 4u) << line;
    named.push_back(cells[2]);
    if (c.onlyThese) {
      EXPECT_NE(std::find(c.units.begin(), c.units.end(), cells[2]), c.units.end()) << line;
    }
  }
  for (const std::string& unit : c.units)
    EXPECT_NE(std::find(named.begin(), named.end(), unit), named.end()) << unit << "\n" << run.out;
  sim.Send("quit\n");
  sim.Wait();
}

const std::vector<std::string> kOffBus = {"--modules", "2", "--off-bus-module"};
const std::vector<std::string> kThreePhase = {"--modules", "2", "--three-phase"};

INSTANTIATE_TEST_SUITE_P(
    Installations, CliLogInstallationTest,
    testing::Values(
        InstallationCase{"OffBusModule", kOffBus, {"--module", "0"}, {"Вне шины управления"}, true},
        InstallationCase{"OffBusSystem", kOffBus, {"--system"}, {"Вне шины управления", "1", "2", "Обводная цепь"}, false},
        InstallationCase{"ThreePhaseModule", kThreePhase, {"--module", "1", "--phase", "1", "--yes"}, {"1"}, true},
        InstallationCase{"ThreePhaseSystem", kThreePhase, {"--system", "--phase", "1"}, {"1", "2", "Трехфазная система"},
                         false}),
    [](const testing::TestParamInfo<InstallationCase>& c) { return std::string(c.param.name); });

// A read that ends before the log's end never exits 0: the memory question answered
// "Отмена" (at once, or after the retries --yes allows) and an interrupt while reading.
struct IncompleteCase {
  const char* name;
  std::vector<std::string> sim;
  const char* control;  // sent to the simulator before the tool starts
  std::vector<std::string> cli;
  bool interrupt;
  const char* message;
};

void PrintTo(const IncompleteCase& c, std::ostream* os) { *os << c.name; }

class CliLogIncompleteTest : public testing::TestWithParam<IncompleteCase> {};

TEST_P(CliLogIncompleteTest, AReadEndedEarlyExitsOneAndSaysSo) {
  const IncompleteCase& c = GetParam();
  std::vector<std::string> simArgs = {KESTRAVA_SIM_PATH, "--modules", "1", "--event-interval", "0", "--seed", "3"};
  simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
  test::ChildProcess sim(simArgs);
  ASSERT_TRUE(sim.Started());
  const std::string port = sim.ReadLine();
  if (*c.control != '\0') {
    sim.Send(c.control);
    ASSERT_EQ(sim.ReadLine(), "ok");
  }
  std::vector<std::string> args = {KESTRAVA_CLI_PATH, "log", "--port", port, "--module", "1"};
  args.insert(args.end(), c.cli.begin(), c.cli.end());
  test::ChildProcess cli(args);
  if (c.interrupt) {
    // Once the simulator has answered, the tool has connected and takes the signal.
    std::string shown = "ok replies 0 ";
    for (int tries = 0; shown.rfind("ok replies 0 ", 0) == 0 && tries < 2000; ++tries) {
      usleep(10000);
      sim.Send("show\n");
      shown = sim.ReadLine();
    }
    ASSERT_EQ(shown.rfind("ok replies ", 0), 0u) << shown;
    cli.Signal(SIGINT);
  }
  cli.ReadToEnd();
  EXPECT_EQ(cli.Wait(), 1) << cli.Errors();
  EXPECT_NE(cli.Errors().find(std::string("kestrava-cli log: ") + c.message), std::string::npos) << cli.Errors();
  // "Отмена" at a failure that persisted is no question declined for want of --yes.
  EXPECT_EQ(cli.Errors().find("not confirmed"), std::string::npos) << cli.Errors();
  sim.Send("quit\n");
  sim.Wait();
}

constexpr char kCutShort[] = "the log is incomplete: Модуль 1 could not be read to its end";

INSTANTIATE_TEST_SUITE_P(
    Reads, CliLogIncompleteTest,
    testing::Values(
        IncompleteCase{"MemoryErrorCancelled", {"--log-entries", "300"}, "logerror 1 on\n", {}, false, kCutShort},
        IncompleteCase{"MemoryErrorRetriedThenCancelled", {"--log-entries", "300"}, "logerror 1 on\n", {"--yes"}, false,
                       kCutShort},
        // Paced, a log of 1700 entries takes half a minute to read.
        IncompleteCase{"Interrupted", {"--baud", "4800", "--log-entries", "1700"}, "", {}, true,
                       "interrupted before the log was read: the log is incomplete"}),
    [](const testing::TestParamInfo<IncompleteCase>& c) { return std::string(c.param.name); });

TEST(CliLogArgumentsTest, BadArgumentsEndWithStatusTwoBeforeAnyLink) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "/nonexistent"},
      {"--port", "/nonexistent", "--module", "1", "--system"},
      {"--port", "/nonexistent", "--module", "23"},
      {"--port", "/nonexistent", "--module", "x"},
      {"--port", "/nonexistent", "--system", "--format", "xml"},
      {"--port", "/nonexistent", "--system", "--out"},
      {"--module", "1"},
      {"--port", "/nonexistent", "--system", "--bogus"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "log"});
    test::ChildProcess cli(args);
    cli.ReadToEnd();
    EXPECT_EQ(cli.Output(), "");
    const std::string errors = cli.Errors();
    EXPECT_EQ(cli.Wait(), 2) << args.back();
    EXPECT_NE(errors.find("usage: kestrava-cli log --port NAME (--module N | --system)"), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace kestrava
