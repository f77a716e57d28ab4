// The poll cycle against the wire: the real core (the main window's logic, the link
// engine, a real pty) polls kestrava-sim with 20 inverter modules, the bypass and the
// system, paced at 1200, 2400 and 4800 baud, and then kestrava-cli status --watch does
// the same. Every figure is a ratio or a per-unit cost taken in the same window, and
// each is given as the median of several windows with their spread:
//   paced      the time the simulator's replies took on the line (10 bits a byte at the
//              baud rate) over the time passed: the pty does not pace the requests, so
//              this is the share of the cycle the line allows; 1.0 means no gap at all
//   cycles/s   poll cycles completed per second, against what a real half-duplex line
//              would allow (request and reply bytes, both directions, 10 bits a byte)
//   CPU        CPU seconds per minute of polling: of this process (the core: the UI thread
//              and the link's worker) and of the command-line tool, over the same time
// A window is a number of whole poll cycles, timed from one cycle's end to another's.
// Unpaced, it measures the turnaround from the last byte of a reply to the first byte
// of the next request, as the link's port sees them, against the same hop through a
// bare pty (one process writes, another thread waits and answers), taken in the same
// run.
//   bench_poll [CYCLES_PER_WINDOW] [WINDOWS]      (defaults 3 and 3)
// Run by hand: it takes a few minutes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakePrompt.h"
#include "link/PosixSerialPort.h"
#include "startup/HeadlessMainView.h"
#include "startup/SupervisorCore.h"
#include "support/ChildProcess.h"

namespace kestrava {
namespace {

using Clock = std::chrono::steady_clock;
using test::ChildOptions;
using test::ChildProcess;
using test::ChildSink;

// The simulator's first line (the terminal) is read; what it says on standard error is
// dropped.
const ChildOptions kSimStreams = ChildOptions().ErrorsTo(ChildSink::Dropped());

constexpr int kBitsPerByte = 10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of every thread of another process, from the scheduler's own account.
double ChildCpuSeconds(pid_t pid) {
  double seconds = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream stat(task.path() / "schedstat");
    double nanoseconds = 0;
    if (stat >> nanoseconds) seconds += nanoseconds * 1e-9;
  }
  return seconds;
}

// The median and the spread (smallest, largest) of a few figures.
struct Summary {
  double median = 0, low = 0, high = 0;
};
Summary Summarise(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}
void Print(const char* what, const Summary& s, const char* unit) {
  std::printf("  %-34s %10.4f %s   (spread %.4f .. %.4f)\n", what, s.median, unit, s.low, s.high);
}

// The port under the engine, counting the bytes each way and timing each request's
// first byte against the last reply byte read before it.
class CountingPort : public SerialPort {
 public:
  explicit CountingPort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    const SerialIoResult result = port_->Read(data, length, timeoutMs, wakeFd);
    if (result.count > 0) {
      lastRead_ = Clock::now();
      readSinceWrite_ = true;
      received += result.count;
    }
    return result;
  }
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    if (readSinceWrite_) {
      const double turnaround = Seconds(Clock::now() - lastRead_);
      std::lock_guard<std::mutex> lock(mutex_);
      turnarounds_.push_back(turnaround);
    }
    readSinceWrite_ = false;
    const SerialIoResult result = port_->Write(data, length, timeoutMs, wakeFd);
    sent += result.count;
    return result;
  }
  bool Purge() override { return port_->Purge(); }
  bool Flush() override { return port_->Flush(); }
  std::string LastError() const override { return port_->LastError(); }

  // The turnarounds since the last call, in seconds.
  std::vector<double> TakeTurnarounds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(turnarounds_, {});
  }

  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};

 private:
  std::unique_ptr<SerialPort> port_;
  Clock::time_point lastRead_;  // the worker's own
  bool readSinceWrite_ = false;
  std::mutex mutex_;
  std::vector<double> turnarounds_;  // guarded by mutex_
};

std::vector<std::string> SimArguments(int baud) {
  std::vector<std::string> args = {KESTRAVA_SIM_PATH, "--modules", "20", "--event-interval", "0"};
  if (baud > 0) {
    args.push_back("--baud");
    args.push_back(std::to_string(baud));
  }
  return args;
}

struct CoreWindow {
  double seconds = 0;
  double paced = 0;          // reply bytes' time on the line over the time passed
  double cycles = 0;         // per second
  double wireCycles = 0;     // cycles per second a real half-duplex line allows
  double cpuPerMinute = 0;   // CPU seconds per minute
  double turnaround50 = 0;   // seconds
  double turnaround99 = 0;
};

// Polls with the core for `windows` windows of `cycles` whole cycles each, after the
// first cycle (which also identifies every unit).
std::vector<CoreWindow> PollWithCore(int baud, int cycles, int windows) {
  ChildProcess sim(SimArguments(baud), kSimStreams);
  const std::string pty = sim.ReadLine(std::chrono::seconds(30));
  CountingPort* counting = nullptr;
  test::FakePrompt prompt;
  SupervisorCore core(prompt, [&](const ConnectionSettings& settings, std::string* error) -> std::unique_ptr<SerialPort> {
    std::unique_ptr<SerialPort> port = PosixSerialPort::Open(settings, error);
    if (!port) return nullptr;
    auto wrapped = std::make_unique<CountingPort>(std::move(port));
    counting = wrapped.get();
    return wrapped;
  });
  // The main window with nothing on screen; the connection dialog is confirmed as it is.
  HeadlessMainView view([](CConnectionDialog&) { return true; });
  CMainDialog& main = core.MainDialog();
  main.OnInitDialog(view, 800, 600);
  const int lineBaud = baud > 0 ? baud : 19200;
  core.Settings().portName = pty;
  core.Settings().baudRate = lineBaud;
  core.Settings().timeoutMs = 500;
  main.OnConnect();
  std::vector<CoreWindow> results;
  const auto generous = std::chrono::seconds(300);
  if (counting == nullptr || !core.Queue().PumpUntil([&] { return main.CompletedCycles() >= 1; }, generous)) {
    std::fprintf(stderr, "bench_poll: the core did not complete a cycle on %s\n", pty.c_str());
    return results;
  }
  for (int w = 0; w < windows; ++w) {
    // From the end of one cycle (the pump returns as it ends) to the end of the cycle
    // `cycles` later.
    const uint64_t sent0 = counting->sent, received0 = counting->received;
    const double cpu0 = ProcessCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    counting->TakeTurnarounds();
    const uint32_t start = main.CompletedCycles();
    core.Queue().PumpUntil([&] { return main.CompletedCycles() >= start + static_cast<uint32_t>(cycles); }, generous);
    CoreWindow r;
    r.seconds = Seconds(Clock::now() - t0);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double sent = static_cast<double>(counting->sent - sent0);
    const double received = static_cast<double>(counting->received - received0);
    const double done = main.CompletedCycles() - start;
    const std::vector<double> turnarounds = counting->TakeTurnarounds();
    r.paced = received * kBitsPerByte / lineBaud / r.seconds;
    r.cycles = done / r.seconds;
    r.wireCycles = done / ((sent + received) * kBitsPerByte / lineBaud);
    r.cpuPerMinute = cpu / r.seconds * 60;
    r.turnaround50 = Percentile(turnarounds, 0.5);
    r.turnaround99 = Percentile(turnarounds, 0.99);
    results.push_back(r);
  }
  core.CloseLink(std::chrono::seconds(30));
  return results;
}

// CPU seconds per minute of kestrava-cli status --watch, over windows as long as the
// core's.
std::vector<double> PollWithCli(int baud, const std::vector<CoreWindow>& like) {
  ChildProcess sim(SimArguments(baud), kSimStreams);
  const std::string pty = sim.ReadLine(std::chrono::seconds(30));
  ChildProcess cli({KESTRAVA_CLI_PATH, "status", "--port", pty, "--baud", std::to_string(baud), "--watch"},
                   ChildOptions().OutputTo(ChildSink::Dropped()).ErrorsTo(ChildSink::Dropped()));
  std::this_thread::sleep_for(std::chrono::seconds(baud >= 4800 ? 10 : 20));  // probing and the first cycle
  std::vector<double> perMinute;
  for (const CoreWindow& window : like) {
    const double cpu0 = ChildCpuSeconds(cli.Pid());
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(window.seconds * 1000)));
    perMinute.push_back((ChildCpuSeconds(cli.Pid()) - cpu0) / Seconds(Clock::now() - t0) * 60);
  }
  return perMinute;
}

// One hop through a bare pty: the median time from a write on the master to the reading
// thread's answer arriving, halved, over `rounds` round trips.
double BarePtyHop(int rounds) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::thread echo([slave, rounds] {
    uint8_t byte = 0;
    for (int i = 0; i < rounds; ++i) {
      if (::read(slave, &byte, 1) != 1 || ::write(slave, &byte, 1) != 1) return;
    }
  });
  std::vector<double> hops;
  uint8_t byte = 0x55;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (::write(master, &byte, 1) != 1 || ::read(master, &byte, 1) != 1) break;
    hops.push_back(Seconds(Clock::now() - t0) / 2);
  }
  echo.join();
  ::close(master);
  ::close(slave);
  return Percentile(hops, 0.5);
}

template <typename T, typename F>
std::vector<double> Pick(const std::vector<T>& rows, F field) {
  std::vector<double> values;
  for (const T& row : rows) values.push_back(field(row));
  return values;
}

}  // namespace
}  // namespace kestrava

int main(int argc, char** argv) {
  using namespace kestrava;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 3;
  const int windows = argc > 2 ? std::atoi(argv[2]) : 3;
  std::printf("bench_poll: %d windows of %d cycles each; median (spread smallest .. largest)\n", windows, cycles);
  for (int baud : {1200, 2400, 4800}) {
    std::printf("%d baud, 20 modules, bypass, system\n", baud);
    const std::vector<CoreWindow> core = PollWithCore(baud, cycles, windows);
    Print("core: replies' line time / time", Summarise(Pick(core, [](const CoreWindow& r) { return r.paced; })), "");
    Print("core: cycles per s", Summarise(Pick(core, [](const CoreWindow& r) { return r.cycles; })), "/s");
    Print("core: cycles per s a real line allows", Summarise(Pick(core, [](const CoreWindow& r) { return r.wireCycles; })), "/s");
    Print("core: cycles / real line's limit",
          Summarise(Pick(core, [](const CoreWindow& r) { return r.wireCycles > 0 ? r.cycles / r.wireCycles : 0; })), "");
    Print("core: CPU per minute of polling", Summarise(Pick(core, [](const CoreWindow& r) { return r.cpuPerMinute; })), "s");
    Print("cli: CPU per minute of polling", Summarise(PollWithCli(baud, core)), "s");
  }
  std::printf("unpaced (the pty does not pace), 20 modules, bypass, system\n");
  const std::vector<CoreWindow> unpaced = PollWithCore(0, 200, windows);
  std::vector<double> hops;
  for (int w = 0; w < windows; ++w) hops.push_back(BarePtyHop(2000));
  const Summary hop = Summarise(hops);
  Print("bare pty hop", {hop.median * 1e6, hop.low * 1e6, hop.high * 1e6}, "us");
  Print("turnaround median", Summarise(Pick(unpaced, [](const CoreWindow& r) { return r.turnaround50 * 1e6; })), "us");
  Print("turnaround 99th percentile", Summarise(Pick(unpaced, [](const CoreWindow& r) { return r.turnaround99 * 1e6; })), "us");
  Print("turnaround median / bare hop",
        Summarise(Pick(unpaced, [&](const CoreWindow& r) { return hop.median > 0 ? r.turnaround50 / hop.median : 0; })), "");
  Print("core: cycles per s unpaced", Summarise(Pick(unpaced, [](const CoreWindow& r) { return r.cycles; })), "/s");
  Print("core: CPU per minute unpaced", Summarise(Pick(unpaced, [](const CoreWindow& r) { return r.cpuPerMinute; })), "s");
  return 0;
}
