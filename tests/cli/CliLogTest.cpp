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
class CliLogTest : public testing::Test {
 protected:
  // The simulator's first output line is the port name that the tool must be given. A failed
  // assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    port = sim.ReadLine();
    ASSERT_FALSE(port.empty());
  }
  void TearDown() override {
    sim.Send("quit\n");
    sim.Wait();
  }
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "log", "--port", port});
    return args;
  }

  // googletest builds a new fixture for each test, so each has its own simulator and events
  // injected by one test cannot show up in another's log.
  test::ChildProcess sim{{KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--log-entries", "12", "--seed", "3"}};
  std::string port;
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
  // same moment are one row.
  const std::vector<std::string> first = SplitLines(cli.WaitForLines(20));
  // Three logs of 12 entries would give 36 rows unmerged; the bound of 20 leaves room for merging.
  // The count is also where the search for new rows starts.
  const size_t rows = first.size();
  ASSERT_GE(rows, 20u) << cli.Errors();
  bool bypass = false;
  // The unit column can name several units in a merged row, so the bypass is searched for within
  // it instead of being compared with the whole column.
  for (const std::string& line : first) bypass = bypass || Columns(line)[2].find("Обводная цепь") != std::string::npos;
  EXPECT_TRUE(bypass);
  // The same new event of modules 2 and 1 at once is traced and printed for both: as
  // one row of each, or (merged) as the first unit's row and then the row naming both.
  sim.Send("event 2 0x8A\nevent 1 0x8A\n");
  // The tab before and the newline after tie the match to a whole last column. With the tab in
  // front of the unit, printed("1") looks for "\t1\t" and so does not match a merged "1-2" row.
  const std::string text = std::string("\t").append(EventCodeText(0x8A)).append("\n");
  const auto printed = [&](const std::string& modules) {
    return cli.Output().find("\t" + modules + text) != std::string::npos;
  };
  const auto both = [&] { return (printed("1") && printed("2")) || printed("1-2"); };
  // Asks for one more line each time, because the number of rows the two events produce depends on
  // merging. The loop ends when both are seen, when a wait brings no further line, or after about
  // 200 extra rows.
  for (size_t count = rows + 1; !both() && count < rows + 200; ++count) {
    if (SplitLines(cli.WaitForLines(count)).size() < count) break;  // nothing more was printed
  }
  EXPECT_TRUE(both()) << cli.Output();
  // With --follow the tool does not end by itself; an interrupt is its normal way out and must
  // give status 0.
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

TEST(CliLogArgumentsTest, BadArgumentsEndWithStatusTwoBeforeAnyLink) {
  // In order: no unit chosen, both kinds chosen, a number out of range, not a number, an option
  // without its value, no port, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "/nonexistent"},
      {"--port", "/nonexistent", "--module", "1", "--system"},
      {"--port", "/nonexistent", "--module", "23"},
      {"--port", "/nonexistent", "--module", "x"},
      {"--port", "/nonexistent", "--system", "--out"},
      {"--module", "1"},
      {"--port", "/nonexistent", "--system", "--bogus"},
  };
  // Taken by copy, since the program and subcommand are inserted in front.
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
