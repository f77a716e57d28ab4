// The trend file: its header and rows byte for byte, continuing a file after a restart,
// refusing files that are not its own, rows written by the file's own timer so that a
// kill loses at most the last second, and a failed write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TrendTestSupport.h"
#include "app/CsvText.h"
#include "trend/TrendCsvFile.h"

namespace kestrava {
namespace {

using test::CycleOf;

// Three identifying columns, then 19 quantities in the order of a cycle's values: ten of a module,
// then nine of the bypass. It is spelt out here so that a renamed or moved column fails the tests.
const char kHeader[] =
    "time,unit,unit_name,active_power_W,apparent_power_VA,output_current_A,load_pct,output_voltage_V,"
    "output_frequency_Hz,input_voltage_V,input_current_A,temperature_1_degC,temperature_2_degC,"
    "bypass_inverter_voltage_V,bypass_inverter_frequency_Hz,mains_voltage_V,mains_frequency_Hz,"
    "bypass_output_voltage_V,bypass_output_current_A,bypass_output_power_kW,bypass_apparent_power_kVA,"
    "bypass_temperature_degC\n";

// 2026-12-18 20:40:05.123 UTC, worked out by hand.
constexpr int64_t kWinterEvening = 1797626405123;

// Runs the test in a fixed time zone (central European) and its own folder.
class TrendCsvFileTest : public testing::Test {
 protected:
  TrendCsvFileTest() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) savedTz_ = tz;
    hadTz_ = tz != nullptr;
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    char pattern[] = "/tmp/kestrava-trend-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~TrendCsvFileTest() override {
    std::filesystem::remove_all(folder_);
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::unique_ptr<TrendCsvFile> Open(const std::string& path) {
    std::string error;
    auto file = TrendCsvFile::Open(path, &error);
    EXPECT_NE(file, nullptr) << error;
    return file;
  }

  // Module 3 and the bypass with the replies of TrendHistoryTest's known cycle.
  static TrendCycleValues KnownCycle() {
    TrendCycleValues cycle = CycleOf({});
    // Raw values, some of them scaled in the file: 57 becomes 5.7, 499 becomes 49.9, 2298 becomes
    // 229.8, and the temperature 310 becomes 37 (310 - 273). The nine gaps are the bypass columns.
    cycle[3] = {1234, 1500, 57, 40, 230, 499, 2298, 6, 310, 305, kTrendGap, kTrendGap, kTrendGap,
                kTrendGap, kTrendGap, kTrendGap, kTrendGap, kTrendGap, kTrendGap};
    // The mirror image of a module: ten gaps, then the nine bypass quantities. Here 501 becomes
    // 50.1, 7 becomes 0.7 and the temperature 250 becomes -23.
    cycle[21] = {kTrendGap, kTrendGap, kTrendGap, kTrendGap, kTrendGap, kTrendGap, kTrendGap,
                 kTrendGap, kTrendGap, kTrendGap, 231, 501, 228, 498, 229, 52, 123, 7, 250};
    return cycle;
  }

  std::string folder_;

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(TrendCsvFileTest, LocalTimesCarryTheirOffset) {
  struct Case {
    const char* zone;
    int64_t timeMs;
    const char* text;
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinterEvening, "2026-12-18T21:40:05.123+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1782900000000, "2026-07-01T12:00:00.000+02:00"},  // summer time
      {"EST5EDT,M3.2.0,M11.1.0", kWinterEvening, "2026-12-18T15:40:05.123-05:00"},
      {"<+0530>-5:30", kWinterEvening, "2026-12-19T02:10:05.123+05:30"},
      {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    EXPECT_EQ(IsoLocalTime(c.timeMs), c.text) << c.zone;
  }
}

TEST_F(TrendCsvFileTest, HeaderAndRowsOfAKnownCycleByteForByte) {
  const std::string path = PathOf("trends.csv");
  auto file = Open(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Contents(path), kHeader);  // a new file gets its header at once
  ASSERT_TRUE(file->AppendCycle(kWinterEvening, KnownCycle()));
  // The next cycle module 3 is silent: its row is there, with every quantity empty.
  TrendCycleValues next = KnownCycle();
  next[3].fill(kTrendGap);
  ASSERT_TRUE(file->AppendCycle(kWinterEvening + 1000, next));
  ASSERT_TRUE(file->Close());
  // Units that never had a value, such as module 1, get no row at all, while module 3 keeps its
  // row in the second cycle with 19 empty fields. The time is the one passed to AppendCycle, not
  // the clock's.
  EXPECT_EQ(Contents(path),
            std::string(kHeader) +
                "2026-12-18T21:40:05.123+01:00,3,Модуль 3,1234,1500,5.7,40,230,49.9,229.8,6,37,32,,,,,,,,,\n"
                "2026-12-18T21:40:05.123+01:00,21,Обводная цепь,,,,,,,,,,,231,50.1,228,49.8,229,52,12.3,0.7,-23\n"
                "2026-12-18T21:40:06.123+01:00,3,Модуль 3,,,,,,,,,,,,,,,,,,,\n"
                "2026-12-18T21:40:06.123+01:00,21,Обводная цепь,,,,,,,,,,,231,50.1,228,49.8,229,52,12.3,0.7,-23\n");
}

TEST_F(TrendCsvFileTest, ARestartedWriterContinuesTheFileWithoutASecondHeader) {
  const std::string path = PathOf("trends.csv");
  const TrendCycleValues cycle = CycleOf({{2, 100}});
  // Every module quantity is 100 here, so the scaled columns read 10.0 and the temperatures 100 -
  // 273 = -173.
  const std::string row = "2026-12-18T21:40:05.123+01:00,2,Модуль 2,100,100,10.0,100,100,10.0,10.0,100,-173,-173,,,,,,,,,\n";
  // The temporary is destroyed at the end of the statement, so its row is in the file before the
  // next line opens it again.
  Open(path)->AppendCycle(kWinterEvening, cycle);  // closed as it goes
  Open(path)->AppendCycle(kWinterEvening, cycle);
  EXPECT_EQ(Contents(path), kHeader + row + row);

  // A row cut short (killed while writing) ends there; the next rows start on their own line.
  const std::string cut = kHeader + row + row.substr(0, 20);
  // Twenty characters leave "2026-12-18T21:40:05." with no line feed. The writer must supply the
  // line feed first, and the fragment itself stays in the file.
  Write(path, cut);
  Open(path)->AppendCycle(kWinterEvening, cycle);
  EXPECT_EQ(Contents(path), cut + "\n" + row);
}

TEST_F(TrendCsvFileTest, RefusesFilesThatAreNotItsOwnAndLeavesThemUntouched) {
  const std::string header(kHeader);
  struct Case {
    const char* name;
    std::string contents;
  };
  const Case files[] = {
      {"other.csv", "a,b,c\n1,2,3\n"},
      {"older.csv", header.substr(0, header.rfind(',')) + "\n"},  // one column fewer
      {"header-only-prefix.csv", header.substr(0, 40)},
      {"longer.csv", header.substr(0, header.size() - 1) + ",extra\nx\n"},
  };
  for (const Case& c : files) {
    const std::string path = PathOf(c.name);
    Write(path, c.contents);
    std::string error;
    EXPECT_EQ(TrendCsvFile::Open(path, &error), nullptr) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("первая строка не заголовок трендов"), std::string::npos) << error;
    EXPECT_EQ(Contents(path), c.contents) << c.name;
  }
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder_, fifo, std::string("/dev/null")}) {
    std::string error;
    EXPECT_EQ(TrendCsvFile::Open(path, &error), nullptr) << path;
    EXPECT_NE(error.find(path + " не является обычным файлом"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(TrendCsvFile::Open(PathOf("missing/trends.csv"), &error), nullptr);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// The file's own timer writes the rows: no further cycle, flush or host's timer is needed.
TEST_F(TrendCsvFileTest, RowsReachTheFileOnTheirOwn) {
  const std::string path = PathOf("trends.csv");
  const std::string header(kHeader);
  auto file = Open(path);
  ASSERT_NE(file, nullptr);
  const auto rowsReach = [&](size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = Contents(path);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= 1 + lines) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(file->AppendCycle(kWinterEvening, CycleOf({{1, 5}})));
  EXPECT_TRUE(rowsReach(1));
  // And again after a first write, and so on.
  ASSERT_TRUE(file->AppendCycle(kWinterEvening + 5000, CycleOf({{1, 6}, {2, 6}})));
  EXPECT_TRUE(rowsReach(3));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Contents(path).substr(0, header.size()), header);
}

// Writing records in a child process killed after N seconds: every row recorded more than
// a second before the kill is in the file. The recording comes in bursts with long pauses,
// as when a module stops answering and a cycle takes its time-outs, and each kill falls
// into a pause. The child tells the time it still ran at, so that a machine too busy to
// run it at all does not count against the file.
TEST_F(TrendCsvFileTest, AKillLosesAtMostTheRowsOfTheLastSecond) {
  struct Run {
    int64_t killAfterMs;
    std::string path;
    pid_t child = -1;
    int reports = -1;
  };
  Run runs[] = {{1400, PathOf("first.csv")}, {2900, PathOf("second.csv")}};
  SystemTrendClock clock;
  const int64_t start = clock.NowMs();
  for (Run& run : runs) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    run.child = fork();
    if (run.child == 0) {
      // Reports (row number, time) for each cycle recorded and (0, time) as it goes.
      close(fds[0]);
      std::string error;
      std::unique_ptr<TrendCsvFile> file = TrendCsvFile::Open(run.path, &error);
      if (file == nullptr) _exit(1);
      uint16_t row = 0;
      int64_t lastCycle = 0;
      for (;;) {
        const int64_t now = clock.NowMs();
        const bool burst = (now - start) % 1500 < 300;  // cycles for 0.3 s, then 1.2 s none
        int64_t report[2] = {0, now};
        if (burst && now - lastCycle >= 100) {
          file->AppendCycle(now, CycleOf({{1, ++row}}));
          lastCycle = now;
          report[0] = row;
        }
        if (write(fds[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(2);
        usleep(20000);
      }
    }
    close(fds[1]);
    run.reports = fds[0];
  }
  for (Run& run : runs) {
    const int64_t wait = start + run.killAfterMs - clock.NowMs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    kill(run.child, SIGKILL);
    waitpid(run.child, nullptr, 0);
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.path);
    std::map<int64_t, int64_t> recorded;  // row number -> time
    int64_t ranUntil = 0;
    int64_t report[2];
    while (read(run.reports, report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
      if (report[0] != 0) recorded[report[0]] = report[1];
      ranUntil = report[1];
    }
    close(run.reports);
    // The rows in the file: the first value of unit 1 is the row number.
    std::vector<int64_t> written;
    std::istringstream lines(Contents(run.path));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      if (fields.size() > 3) written.push_back(std::stoll(fields[3]));
    }
    size_t due = 0;  // rows recorded more than a second before the child last ran
    for (const auto& [row, time] : recorded) due += time < ranUntil - 1000 ? 1 : 0;
    ASSERT_GT(due, 0u) << "the child recorded nothing a second before it was killed";
    ASSERT_GE(written.size(), due);
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], static_cast<int64_t>(i + 1)) << "in order, none lost";
  }
}

TEST_F(TrendCsvFileTest, AFailedWriteIsReportedAndEndsTheFile) {
  const std::string path = PathOf("trends.csv");
  const std::string header(kHeader);
  // Set before the file is opened and, being declared first, lifted only after the file is
  // destroyed, so closing runs under the limit too.
  test::FileSizeLimit limit(header.size() + 100);  // the header and less than two rows fit
  auto file = Open(path);
  ASSERT_NE(file, nullptr);
  // Succeeds because the rows are only held in memory; the limit is met when Flush writes them.
  EXPECT_TRUE(file->AppendCycle(0, CycleOf({{1, 5}, {2, 5}})));
  EXPECT_FALSE(file->Flush());
  EXPECT_TRUE(file->Failed());
  EXPECT_NE(file->Error().find(path), std::string::npos) << file->Error();
  EXPECT_NE(file->Error().find("File too large"), std::string::npos) << file->Error();
  // Part of the rows may have reached the file before the failure, so the size is taken now and
  // not computed. The failure is lasting: append, flush and close each return false from here on.
  const size_t written = Contents(path).size();
  EXPECT_FALSE(file->AppendCycle(0, CycleOf({{1, 5}})));
  EXPECT_FALSE(file->Flush());
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(Contents(path).size(), written) << "nothing more is written";
}

}  // namespace
}  // namespace kestrava
