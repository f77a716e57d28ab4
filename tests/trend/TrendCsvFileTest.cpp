// The trend file: its header and rows byte for byte, continuing a file after a restart,
// refusing files that are not its own, writing at least once a second, and a failed write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TrendTestSupport.h"
#include "trend/TrendCsvFile.h"

namespace kestrava {
namespace {

using test::CycleOf;
using test::SetClock;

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
    // Copied before SetZone runs, because setenv may invalidate the pointer getenv gave. hadTz_
    // separates an unset TZ from an empty one, so the destructor can restore either.
    if (tz != nullptr) savedTz_ = tz;
    hadTz_ = tz != nullptr;
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // A writable array, since mkdtemp replaces the X's in place.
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
    // localtime_r need not look at TZ again by itself, so the change is made effective here.
    tzset();
  }
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  // Reads what is in the file now; rows the writer still holds do not show, which the flush test
  // relies on.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value; a test that goes
  // on with the file checks for null itself.
  std::unique_ptr<TrendCsvFile> Open(const std::string& path) {
    std::string error;
    auto file = TrendCsvFile::Open(path, clock, &error);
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

  // The writer follows this clock after it is opened, so tests move time by setting it. As a
  // fixture member it outlives the files the tests open.
  SetClock clock;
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
  // One instant in several zones: 20:40 UTC is 21:40 in winter at +01:00 and 02:10 the next day at
  // +05:30. A POSIX zone string has its sign reversed, so "-5:30" lies east. The time -1 checks
  // rounding before 1970: it must give .999 of the second before, not a negative fraction.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinterEvening, "2026-12-18T21:40:05.123+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1782900000000, "2026-07-01T12:00:00.000+02:00"},  // summer time
      {"EST5EDT,M3.2.0,M11.1.0", kWinterEvening, "2026-12-18T15:40:05.123-05:00"},
      {"<+0530>-5:30", kWinterEvening, "2026-12-19T02:10:05.123+05:30"},
      {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    EXPECT_EQ(TrendCsvFile::LocalTime(c.timeMs), c.text) << c.zone;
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
  // The near misses go both ways: a file that is only the start of the header and one that starts
  // with all its columns but has another. A comparison of prefixes alone would accept one of them.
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
    EXPECT_EQ(TrendCsvFile::Open(path, clock, &error), nullptr) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("первая строка не заголовок трендов"), std::string::npos) << error;
    // The refusal has to come before anything is written, even a header or a missing line feed.
    EXPECT_EQ(Contents(path), c.contents) << c.name;
  }
  const std::string fifo = PathOf("fifo");
  // Nothing reads from this FIFO, so an open that waited for a reader would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder_, fifo, std::string("/dev/null")}) {
    std::string error;
    EXPECT_EQ(TrendCsvFile::Open(path, clock, &error), nullptr) << path;
    EXPECT_NE(error.find(path + " не является обычным файлом"), std::string::npos) << error;
  }
  std::string error;
  // A missing parent folder is not created; the system's own error text reaches the caller.
  EXPECT_EQ(TrendCsvFile::Open(PathOf("missing/trends.csv"), clock, &error), nullptr);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(TrendCsvFileTest, RowsReachTheFileAtLeastOnceASecond) {
  const std::string path = PathOf("trends.csv");
  const TrendCycleValues cycle = CycleOf({{1, 5}});
  const std::string header(kHeader);
  // Gives bytes after the header, not a number of rows. The comparison also keeps the unsigned
  // subtraction from wrapping when the file is shorter than the header.
  const auto rows = [&] { return Contents(path).size() > header.size() ? (Contents(path).size() - header.size()) : 0; };
  // Opening writes the header, and the second is counted from there: 10999 is 999 ms later and
  // holds the rows, while 11000 is exactly 1000 ms later and writes them.
  clock.Set(10000);
  auto file = Open(path);
  ASSERT_NE(file, nullptr);
  clock.Set(10100);
  file->AppendCycle(clock.NowMs(), cycle);
  clock.Set(10999);
  file->AppendCycle(clock.NowMs(), cycle);
  file->FlushIfDue();
  EXPECT_EQ(rows(), 0u) << "held while the last write is less than a second old";
  clock.Set(11000);
  file->FlushIfDue();  // a host's timer, with no cycle coming
  const size_t twoRows = rows();  // every row here is as long as the others
  EXPECT_GT(twoRows, 0u);
  clock.Set(11500);
  file->AppendCycle(clock.NowMs(), cycle);
  EXPECT_EQ(rows(), twoRows);
  clock.Set(12000);
  // The row held since 11500 goes out together with this one, which makes four.
  file->AppendCycle(clock.NowMs(), cycle);  // a cycle a second after the last write writes
  const size_t fourRows = rows();
  EXPECT_EQ(fourRows, 2 * twoRows);
  // The last write was at 12000, so the elapsed time is now -1000 ms. A plain test for 1000 ms or
  // more would hold the rows until the clock reached 13000.
  clock.Set(11000);  // the clock set back
  file->AppendCycle(clock.NowMs(), cycle);
  EXPECT_GT(rows(), fourRows) << "a clock set back must not hold the rows";
  clock.Set(11100);
  file->AppendCycle(clock.NowMs(), cycle);
  // The sixth row came only 100 ms after the write at 11000, so it is still held and closing is
  // what writes it.
  file.reset();  // closing writes the rest
  EXPECT_EQ(rows(), 3 * twoRows);  // all six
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
