// The recorder: every completed cycle into the history with the clock's time, into the
// trend file while one is given, and a failing file reported once while the history goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TrendTestSupport.h"
#include "trend/TrendRecorder.h"

namespace kestrava {
namespace {

using test::SetClock;

// Drives the recorder with hand-made cycle reports and a clock that moves only when a test sets
// it, then looks at the history and at the size of the trend file. A report passed to
// OnCycleCompleted lands in the history whatever happens to the file, while file output waits on
// the clock or on StopCsv. The fixture shares one clock, history and recorder within a test, and a
// temporary folder for the file.
CycleReport ReportWithModule(int unit, uint16_t load) {
  CycleReport report;
  InverterStatus status;
  status.load = static_cast<uint8_t>(load);
  report.inverters[unit] = status;
  report.answered[unit] = true;
  return report;
}

class TrendRecorderTest : public testing::Test {
 protected:
  TrendRecorderTest() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kestrava-recorder-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~TrendRecorderTest() override { std::filesystem::remove_all(folder_); }

  SetClock clock{1000};
  TrendHistory history;
  // Declared after the history and the clock it is built from, so it is constructed after them and
  // destroyed before them.
  TrendRecorder recorder{history, clock};
  std::string folder_;
};

TEST_F(TrendRecorderTest, RecordsEveryCycleAtTheClocksTime) {
  recorder.OnCycleCompleted(ReportWithModule(4, 30));
  clock.Set(2500);
  CycleReport identifiedOnly;  // module 4 answered its identification only: no values
  identifiedOnly.answered[4] = true;
  recorder.OnCycleCompleted(identifiedOnly);
  clock.Set(3000);
  recorder.OnCycleCompleted(ReportWithModule(4, 31));
  ASSERT_EQ(history.Size(), 3u);
  EXPECT_EQ(history.TimeAt(0), 1000);
  EXPECT_EQ(history.TimeAt(1), 2500);
  EXPECT_EQ(history.ValueAt(4, TrendQuantity::Load, 0), 30.0);
  EXPECT_EQ(history.ValueAt(4, TrendQuantity::Load, 1), std::nullopt);
  EXPECT_EQ(history.ValueAt(4, TrendQuantity::Load, 2), 31.0);
}

TEST_F(TrendRecorderTest, AFailingFileIsReportedOnceAndTheHistoryGoesOn) {
  std::string error;
  auto file = TrendCsvFile::Open(folder_ + "/trends.csv", &error);
  ASSERT_NE(file, nullptr) << error;
  std::vector<std::string> reports;
  recorder.SetCsvFailureHandler([&](const std::string& message) { reports.push_back(message); });
  recorder.StartCsv(std::move(file));
  ASSERT_TRUE(recorder.CsvActive());

  size_t cycles = 0;
  {
    // Nothing more fits into the file. The file's timer finds that out; the cycle after
    // that reports it.
    test::FileSizeLimit limit(static_cast<rlim_t>(std::filesystem::file_size(folder_ + "/trends.csv")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reports.empty() && std::chrono::steady_clock::now() < deadline) {
      clock.Set(2000 + 1000 * static_cast<int64_t>(cycles));  // a second apart: one cycle a time of the history
      recorder.OnCycleCompleted(ReportWithModule(1, static_cast<uint16_t>(++cycles)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  for (int i = 0; i < 3; ++i) {
    clock.Set(2000 + 1000 * static_cast<int64_t>(cycles));
    recorder.OnCycleCompleted(ReportWithModule(1, static_cast<uint16_t>(++cycles)));
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("trends.csv"), std::string::npos) << reports[0];
  EXPECT_FALSE(recorder.CsvActive());
  EXPECT_TRUE(recorder.StopCsv(&error));
  EXPECT_EQ(history.Size(), cycles);
  EXPECT_EQ(history.ValueAt(1, TrendQuantity::Load, cycles - 1), static_cast<double>(cycles));
}

TEST_F(TrendRecorderTest, StoppingWritesWhatIsBuffered) {
  const std::string path = folder_ + "/trends.csv";
  std::string error;
  recorder.StartCsv(TrendCsvFile::Open(path, &error));
  const auto size = [&] { return std::filesystem::file_size(path); };
  const auto header = size();
  recorder.OnCycleCompleted(ReportWithModule(1, 1));
  EXPECT_TRUE(recorder.StopCsv(&error));  // written at once, not when the file's timer would
  EXPECT_GT(size(), header);
  EXPECT_FALSE(recorder.CsvActive());
}

}  // namespace
}  // namespace kestrava
