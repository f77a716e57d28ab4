// bench_trend_window: what the trend window costs. The desktop program (offscreen) polls
// kestrava-sim with 20 modules and the bypass paced at 4800 baud, once with the trend
// window closed and once with it open (every unit, the first choice of quantities, the
// default span), in turns; each run measures the process's CPU time (the UI thread and
// the link engine's worker) over a fixed time after a warm-up. Prints every run, the
// medians, their ratio (open / closed) and the trend window's redraws per second, and the
// memory that 24 hours of history hold for 22 units at any poll rate.
//
//   bench_trend_window [--runs N] [--seconds S] [--warmup S]   (defaults 3, 60, 20)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "monitor/CMainDialog.h"
#include "trend/TrendHistory.h"
#include "ui/DesktopProgram.h"
#include "ui/TrendWindow.h"

namespace {

using kestrava::DesktopProgram;

struct Options {
  int runs = 3;
  int seconds = 60;
  int warmup = 20;
};

struct RunResult {
  double cpuPercent = 0;     // of one core
  double cyclesPerSecond = 0;
  double redrawsPerSecond = 0;
};

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void RunEventsFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The simulator paced at 4800 baud; empty port name when it did not start.
QString StartSimulator(QProcess& sim) {
  sim.start(QStringLiteral(KESTRAVA_SIM_EXECUTABLE),
            {QStringLiteral("--modules"), QStringLiteral("20"), QStringLiteral("--baud"), QStringLiteral("4800")});
  if (!sim.waitForStarted(10000)) return {};
  QByteArray output;
  QElapsedTimer waited;
  waited.start();
  while (!output.contains('\n') && waited.elapsed() < 20000) {
    if (!sim.waitForReadyRead(1000)) continue;
    output += sim.readAllStandardOutput();
  }
  return QString::fromLocal8Bit(output.left(output.indexOf('\n'))).trimmed();
}

bool Run(const Options& options, bool trendsOpen, RunResult& result) {
  QProcess sim;
  const QString port = StartSimulator(sim);
  if (port.isEmpty()) {
    std::fprintf(stderr, "bench_trend_window: the simulator did not start\n");
    return false;
  }
  bool measured = false;
  {
    DesktopProgram program;
    program.SetDefaultPortName(port.toStdString());
    program.ConnectAtStart();
    program.Start();
    if (trendsOpen) program.ShowTrends();
    RunEventsFor(options.warmup * 1000);
    const kestrava::TrendHistory& history = program.Core().Trends();
    const uint32_t cycles0 = program.Core().MainDialog().CompletedCycles();
    const size_t buckets0 = history.Size();
    const int redraws0 = trendsOpen ? program.Trends()->RedrawCount() : 0;
    const double cpu0 = ProcessCpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    RunEventsFor(options.seconds * 1000);
    const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const double cpu = ProcessCpuSeconds() - cpu0;
    result.cpuPercent = 100.0 * cpu / seconds;
    result.cyclesPerSecond = static_cast<double>(program.Core().MainDialog().CompletedCycles() - cycles0) / seconds;
    result.redrawsPerSecond = trendsOpen ? (program.Trends()->RedrawCount() - redraws0) / seconds : 0.0;
    measured = history.Size() > buckets0;
    if (!measured) std::fprintf(stderr, "bench_trend_window: no poll cycle was recorded: not connected?\n");
    program.Finish();
  }
  sim.kill();
  sim.waitForFinished(10000);
  return measured;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (name == "--runs") options.runs = value;
    else if (name == "--seconds") options.seconds = value;
    else if (name == "--warmup") options.warmup = value;
    else return false;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_trend_window [--runs N] [--seconds S] [--warmup S]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The trend window's first choice, not the settings of whoever runs the benchmark.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

  std::vector<double> closed, open, redraws;
  for (int run = 1; run <= options.runs; ++run) {
    for (const bool trendsOpen : {false, true}) {
      RunResult result;
      if (!Run(options, trendsOpen, result)) return 1;
      std::printf("run %d, trend window %s: %.2f %% of one core, %.2f cycles/s, %.2f redraws/s\n", run,
                  trendsOpen ? "open  " : "closed", result.cpuPercent, result.cyclesPerSecond,
                  result.redrawsPerSecond);
      std::fflush(stdout);
      (trendsOpen ? open : closed).push_back(result.cpuPercent);
      if (trendsOpen) redraws.push_back(result.redrawsPerSecond);
    }
  }
  const double closedMedian = Median(closed);
  const double openMedian = Median(open);
  std::printf("median of %d runs: closed %.2f %%, open %.2f %% of one core; open / closed %.2f; %.2f redraws/s\n",
              options.runs, closedMedian, openMedian, closedMedian > 0 ? openMedian / closedMedian : 0.0,
              Median(redraws));
  std::printf("24 h of history at any poll rate, 22 units: %.1f MiB at most\n",
              static_cast<double>(kestrava::TrendHistory::MemoryBytesWhenFull(22)) / (1024.0 * 1024.0));
  return 0;
}
