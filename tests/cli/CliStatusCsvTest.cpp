// kestrava-cli status --csv: the trend file written beside the printed lists, run as a
// process against kestrava-sim run as a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/SimProcessFixture.h"
#include "trend/TrendCsvFile.h"

namespace kestrava {
namespace {

// getline drops an empty last field, so it is put back: "a,b," gives three fields. Module rows end
// this way, as their bypass temperature is empty. For newlines nothing is added, because a final
// newline only ends the last line.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator && separator != '\n') parts.emplace_back();
  return parts;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of a trend file by unit number, each split into its fields; checks the header.
std::map<int, std::vector<std::vector<std::string>>> RowsByUnit(const std::string& path) {
  std::map<int, std::vector<std::vector<std::string>>> units;
  const std::vector<std::string> lines = Split(Contents(path), '\n');
  EXPECT_FALSE(lines.empty());
  // The fatal ASSERT macros need a function returning void, so this one records the failure and
  // returns early by hand; lines[0] would not exist.
  if (lines.empty()) return units;
  EXPECT_EQ(lines[0], TrendCsvFile::HeaderLine());
  const size_t columns = Split(lines[0], ',').size();
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], ',');
    EXPECT_EQ(fields.size(), columns) << lines[i];
    // Field 1 is the unit number. Rows of the wrong width are reported above and left out, so
    // callers can index the columns of what they get. Within a unit the rows keep their order in
    // the file.
    if (fields.size() == columns) units[std::stoi(fields[1])].push_back(fields);
  }
  return units;
}

class CliStatusCsvTest : public test::SimProcessFixture {
 protected:
  CliStatusCsvTest() : SimProcessFixture({KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--seed", "5"}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimProcessFixture::SetUp());
    char pattern[] = "/tmp/kestrava-cli-csv-XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/trends.csv";
  }
  void TearDown() override {
    SimProcessFixture::TearDown();
    std::filesystem::remove_all(folder);
  }
  std::vector<std::string> Status(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "status", "--port", port});
    return args;
  }

  std::string folder;
  std::string path;
};

TEST_F(CliStatusCsvTest, WatchWritesEveryCycleBesideTheJsonAndARunWithoutWatchAddsOne) {
  // Declared outside the block because the row counts are compared with it after the watching
  // process has ended.
  size_t printed = 0;
  {
    test::ChildProcess cli(Status({"--watch", "--json", "--csv", path}));
    // With --json each cycle is one line, so this waits for three cycles; more may already have
    // arrived.
    const std::vector<std::string> lines = Split(cli.WaitForLines(3), '\n');
    ASSERT_GE(lines.size(), 3u) << cli.Errors();
    for (const std::string& line : lines) {
      // With exceptions turned off, bad JSON gives a discarded value, which the next line reports
      // together with the text.
      const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << line;
      EXPECT_EQ(document["modules"].size(), 3u) << line;  // the system row and two modules
    }
    printed = lines.size();
    cli.Signal(SIGINT);
    // The tool must have ended before the file is examined, so that rows from its last cycles are
    // counted.
    cli.ReadToEnd();
    EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
  }
  auto units = RowsByUnit(path);
  ASSERT_EQ(units.size(), 3u);
  // Every cycle printed after the first, whose units answered their identification, has
  // a row for each unit; and everything recorded up to Ctrl-C reached the file.
  for (const int unit : {1, 2, 21}) {
    // With three lines printed, each unit needs at least two rows. It is a lower bound, since
    // further cycles can run between the wait and the interrupt.
    ASSERT_GE(units[unit].size(), printed - 1) << unit;
    for (const auto& row : units[unit]) {
      // Only the length is compared, 29 characters: date, time with milliseconds and UTC offset.
      // The literal is a pattern, not an expected time.
      EXPECT_EQ(row[0].size(), std::string("2026-12-18T21:40:05.123+01:00").size()) << row[0];
      EXPECT_EQ(row[2], unit == 21 ? "Обводная цепь" : "Модуль " + std::to_string(unit));
      // Column 3 is filled for modules and empty for the bypass, unit 21; the last column is the
      // other way round.
      EXPECT_EQ(row[3].empty(), unit == 21) << "active power of unit " << unit;
      EXPECT_EQ(row.back().empty(), unit != 21) << "bypass temperature of unit " << unit;
    }
  }
  EXPECT_NE(units[1].back()[7], "") << "output voltage";

  // Without --watch the file gains the cycle printed, and no second header.
  std::map<int, size_t> before;
  // Counts are saved before the second run because `units` is then replaced by a fresh reading of
  // the same file. Each unit must have gained exactly one row.
  for (const int unit : {1, 2, 21}) before[unit] = units[unit].size();
  test::ChildProcess once(Status({"--csv", path}));
  once.ReadToEnd();
  EXPECT_EQ(once.Wait(), 0) << once.Errors();
  units = RowsByUnit(path);
  for (const int unit : {1, 2, 21}) EXPECT_EQ(units[unit].size(), before[unit] + 1) << unit;
}

// The lists go to a pipe nobody reads: once it is full, printing waits, but the cycles
// and the trend file's rows go on; the reader, when it comes, gets whole lists, the
// newest among them, and the run ends as usual.
TEST_F(CliStatusCsvTest, RowsGoOnWhileNobodyReadsTheLists) {
  const std::string fifo = folder + "/lists";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // there, but not reading
  ASSERT_GE(reader, 0);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);  // full after a few lists
  test::ChildProcess cli(Status({"--watch", "--json", "--csv", path}),
                         test::ChildOptions().OutputTo(test::ChildSink::File(fifo)));
  const auto cycles = [&] {
    const std::string text = Contents(path);
    size_t count = 0;
    for (size_t at = text.find(",1,Модуль 1,"); at != std::string::npos; at = text.find(",1,Модуль 1,", at + 1)) ++count;
    return count;
  };
  // More than twice the lists the pipe holds (three of about 1100 bytes).
  const size_t wanted = 9;
  const auto deadline = std::chrono::steady_clock::now() + test::kGenerousWait;
  while (cycles() < wanted && std::chrono::steady_clock::now() < deadline && !cli.Ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(cycles(), wanted) << cli.Errors();
  int unread = 0;
  ASSERT_EQ(ioctl(reader, FIONREAD, &unread), 0);
  EXPECT_GT(unread, 4096 / 2) << "the lists filled the pipe";

  cli.Signal(SIGINT);
  std::string lists;
  char buffer[4096];
  for (;;) {  // read until the tool has closed its end
    pollfd readable{reader, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(test::kGenerousWait.count())) <= 0) break;
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got <= 0) break;
    lists.append(buffer, static_cast<size_t>(got));
  }
  close(reader);
  cli.ReadToEnd();
  EXPECT_EQ(cli.Wait(), 0) << cli.Errors();
  const std::vector<std::string> lines = Split(lists, '\n');
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LT(lines.size(), cycles()) << "lists the reader was too slow for are left out";
  for (const std::string& line : lines) {
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << line;
  }
}

TEST(CliStatusCsvArgumentsTest, AFileThatCannotBeUsedEndsWithStatusTwoBeforeAnyLink) {
  char pattern[] = "/tmp/kestrava-cli-csv-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string foreign = folder + "/notes.csv";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool looks at it.
  std::ofstream(foreign) << "date,text\n2026-12-18,keep me\n";
  struct Case {
    std::vector<std::string> csv;
    const char* error;
  };
  // An existing file with another first line, a folder, a path whose parent does not exist, and
  // the option without its value.
  const Case cases[] = {
      {{"--csv", foreign}, "первая строка не заголовок трендов"},
      {{"--csv", folder}, "не является обычным файлом"},
      {{"--csv", folder + "/missing/trends.csv"}, "No such file or directory"},
      {{"--csv"}, "--csv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {KESTRAVA_CLI_PATH, "status", "--port", "/nonexistent"};
    args.insert(args.end(), c.csv.begin(), c.csv.end());
    test::ChildProcess cli(args);
    cli.ReadToEnd();
    EXPECT_EQ(cli.Output(), "");
    const std::string errors = cli.Errors();
    EXPECT_EQ(cli.Wait(), 2) << errors;
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
  // Refusing the foreign file is not enough: its contents must also be unchanged after the runs.
  EXPECT_EQ(Contents(foreign), "date,text\n2026-12-18,keep me\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kestrava
