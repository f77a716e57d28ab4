// The trend history of 22 units (the module off the bus, modules 1 .. 20 and the bypass):
// the cost of recording one full cycle (the history alone, and with the trend file), the
// memory of 24 hours (at one and at ten cycles a second) as stated and as held after
// filling, and reading one quantity of every unit across the whole day, as a chart does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/ModuleNames.h"
#include "trend/TrendClock.h"
#include "trend/TrendCsvFile.h"
#include "trend/TrendHistory.h"
#include "trend/TrendRecorder.h"

namespace kestrava {
namespace {

constexpr size_t kUnits = 22;
constexpr size_t kDay = 86400;  // seconds

// A full cycle's report with every unit answering, its values varying with `cycle`.
CycleReport Report(uint32_t cycle) {
  CycleReport report;
  for (int unit = 0; unit <= kLastInverter; ++unit) {
    InverterStatus s;
    s.activePower = static_cast<uint16_t>(3000 + (cycle + unit) % 500);
    s.apparentPower = static_cast<uint16_t>(3300 + (cycle * 3 + unit) % 500);
    s.outputCurrent = static_cast<uint16_t>(150 + cycle % 30);
    s.load = static_cast<uint8_t>(30 + cycle % 40);
    s.outputVoltage = static_cast<uint16_t>(228 + cycle % 5);
    s.outputFrequency = static_cast<uint16_t>(499 + cycle % 3);
    s.inputVoltage = static_cast<uint16_t>(2280 + cycle % 50);
    s.inputCurrent = static_cast<uint16_t>(15 + cycle % 3);
    s.temperature1 = static_cast<uint16_t>(310 + cycle % 20);
    s.temperature2 = static_cast<uint16_t>(312 + cycle % 20);
    report.inverters[unit] = s;
    report.answered[unit] = true;
  }
  BypassStatus b;
  b.inverterVoltage = 230;
  b.mainsVoltage = static_cast<uint16_t>(225 + cycle % 10);
  b.outputPower = static_cast<uint16_t>(600 + cycle % 100);
  report.bypass = b;
  report.answered[kBypassModule] = true;
  return report;
}

// A day of cycles, `perSecond` a second.
void Fill(TrendHistory& history, uint32_t perSecond = 1) {
  for (uint32_t cycle = 0; cycle < kDay * perSecond; ++cycle) {
    history.Append(1000 * int64_t{cycle} / perSecond, ReadTrendValues(Report(cycle)));
  }
}

// A clock that moves one second per reading, as one cycle a second would.
class SteppingClock : public TrendClock {
 public:
  int64_t NowMs() const override { return now_ += 1000; }

 private:
  mutable int64_t now_ = 1797626405000;
};

// Arg 0: the history alone; 1: with the trend file (written by its own timer).
// The history is full first, so the figure is the steady state of a long run.
void BM_RecordCycle(benchmark::State& state) {
  SteppingClock clock;
  TrendHistory history;
  TrendRecorder recorder(history, clock);
  const CycleReport report = Report(7);
  for (size_t i = 0; i < kDay; ++i) recorder.OnCycleCompleted(report);
  char path[] = "/tmp/kestrava-bench-trend-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  if (state.range(0) == 1) {
    std::remove(path);
    std::string error;
    recorder.StartCsv(TrendCsvFile::Open(path, &error));
    if (!recorder.CsvActive()) state.SkipWithError(error.c_str());
  }
  for (auto _ : state) recorder.OnCycleCompleted(report);
  recorder.StopCsv();
  std::remove(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kUnits));
  state.counters["units"] = kUnits;
}
BENCHMARK(BM_RecordCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 24 hours of 22 units at Arg cycles a second: the memory stated for a full history and
// what it holds after being filled, and the time to fill it.
void BM_DayOfHistory(benchmark::State& state) {
  size_t bytes = 0;
  size_t buckets = 0;
  for (auto _ : state) {
    TrendHistory history;
    Fill(history, static_cast<uint32_t>(state.range(0)));
    bytes = history.MemoryBytes();
    buckets = history.Size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MemoryBytesWhenFull"] = static_cast<double>(TrendHistory::MemoryBytesWhenFull(kUnits));
  state.counters["MemoryBytesAfterFilling"] = static_cast<double>(bytes);
  state.counters["Buckets"] = static_cast<double>(buckets);
}
BENCHMARK(BM_DayOfHistory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

// One quantity of every unit over the whole day, bucket by bucket.
void BM_ReadDayOfOneQuantity(benchmark::State& state) {
  TrendHistory history;
  Fill(history);
  const std::vector<int> units = history.Units();
  for (auto _ : state) {
    double sum = 0;
    for (const int unit : units) {
      for (size_t index = 0; index < history.Size(); ++index) {
        if (const auto value = history.ValueAt(unit, TrendQuantity::OutputVoltage, index)) sum += *value;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(units.size() * history.Size()));
}
BENCHMARK(BM_ReadDayOfOneQuantity)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrava

BENCHMARK_MAIN();
