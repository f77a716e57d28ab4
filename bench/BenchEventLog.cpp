// The system log window's list filled from 23 units' logs: the data replies cut into
// entries, each entry decoded, dated and placed (merged with the same event of other
// units, chained where its log has no time), the units read side by side one reply at a
// time as the window serves them. Reports the process CPU of a whole fill, and the CPU
// per entry for growing log sizes, which stays flat while the placing is not quadratic.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

#include "eventlog/EventLogList.h"
#include "eventlog/LogTime.h"
#include "eventlog/ModuleLogReader.h"

namespace kestrava {
namespace {

constexpr int kUnits = 23;
constexpr size_t kBytesPerReply = 96;  // what a module sends in one data reply

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One unit's log, newest entry first, as it lies in the module's memory: mostly dated
// entries a few seconds to minutes apart, a third of them events that every unit logs
// at the same moments, one entry without a time three quarters of the way back (the
// older entries are then undated and chained), and the log-cleared marker last.
std::vector<uint8_t> UnitLog(int unit, int entries) {
  std::mt19937 own(static_cast<unsigned>(unit) * 7919u + 1);
  std::mt19937 shared(42);
  const uint8_t ownCodes[] = {0x98, 0x9E, 0x8A, 0x0F, 0x4F, 0x88, 0x92};
  const uint8_t sharedCodes[] = {0xA2, 0xA5, 0xA4, 0xA7, 0x1A, 0x5A};
  std::vector<uint8_t> log;
  for (int i = 0; i < entries - 1; ++i) {
    const bool isShared = i % 3 == 0;
    std::mt19937& random = isShared ? shared : own;
    const uint8_t code = isShared ? sharedCodes[random() % 6] : ownCodes[random() % 7];
    if (i == entries * 3 / 4) {
      log.insert(log.end(), {0xC1, 0x93});
      continue;
    }
    const uint32_t ticks = isShared ? 4000 : 20 + random() % 3000;
    log.insert(log.end(), {0x42, static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks), code, 0});
  }
  log.push_back(0xE0);
  return log;
}

struct Fill {
  double cpuSeconds = 0;
  std::vector<double> perEntryMicros;  // by tenth of the entries placed
  int rows = 0;
};

Fill FillSystemList(const std::vector<std::vector<uint8_t>>& logs, int entriesPerUnit) {
  std::vector<ModuleLogReader> readers(kUnits);
  EventLogList list(readers, {});
  const LogTime now{1800000000, 0};
  for (ModuleLogReader& reader : readers) {
    reader.base = reader.cursor = now;
    reader.anchored = true;
  }
  std::vector<size_t> read(kUnits, 0);
  std::vector<bool> done(kUnits, false);
  Fill fill;
  const size_t total = static_cast<size_t>(kUnits) * static_cast<size_t>(entriesPerUnit);
  size_t placed = 0;
  size_t nextMark = total / 10;
  double markCpu = ProcessCpuSeconds();
  const double start = markCpu;
  for (int open = kUnits; open > 0;) {
    for (int unit = 0; unit < kUnits; ++unit) {
      if (done[unit]) continue;
      const size_t count = std::min(kBytesPerReply, logs[unit].size() - read[unit]);
      const int rowsBefore = list.Rows().Count();
      const bool goOn = list.TakeEntryBytes(unit, unit, logs[unit].data() + read[unit], count, false);
      read[unit] += count;
      placed += static_cast<size_t>(std::max(0, list.Rows().Count() - rowsBefore));
      if (!goOn || read[unit] == logs[unit].size()) {
        done[unit] = true;
        --open;
      }
      if (placed >= nextMark && fill.perEntryMicros.size() < 9) {
        const double cpu = ProcessCpuSeconds();
        fill.perEntryMicros.push_back((cpu - markCpu) * 1e6 / static_cast<double>(total / 10));
        markCpu = cpu;
        nextMark += total / 10;
      }
    }
  }
  fill.cpuSeconds = ProcessCpuSeconds() - start;
  fill.rows = list.Rows().Count();
  return fill;
}

// Arg: entries per unit.
void BM_SystemWindowFill(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> logs;
  for (int unit = 0; unit < kUnits; ++unit) logs.push_back(UnitLog(unit, entries));
  Fill last;
  for (auto _ : state) {
    last = FillSystemList(logs, entries);
    state.SetIterationTime(last.cpuSeconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits * entries);
  state.counters["cpu_s_per_fill"] = last.cpuSeconds;
  state.counters["us_per_entry"] = last.cpuSeconds * 1e6 / (kUnits * entries);
  state.counters["rows"] = last.rows;
  for (size_t i = 0; i < last.perEntryMicros.size(); ++i) {
    state.counters["us_per_row_" + std::to_string(i + 1) + "0pct"] = last.perEntryMicros[i];
  }
}
BENCHMARK(BM_SystemWindowFill)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrava

BENCHMARK_MAIN();
