// The poll cycle over the network against the same simulator on its own terminal: the
// real core (the main window's logic, the link engine) polls kestrava-sim with 20
// inverter modules, the bypass and the system, paced at 4800 baud, once directly on the
// simulator's pty and once through the real ser2net on 127.0.0.1 over rfc2217:// (telnet
// with the Com Port Control option; every request carries 0xFF, which travels doubled).
// Then the same with the simulator half-duplex (a reply starts only once the request
// would have crossed the line), as on a real two-wire bus. Figures: poll cycles per
// second, median of several windows of whole cycles with their spread, and the ratio of
// the medians (network / terminal).
//   bench_net_poll [CYCLES_PER_WINDOW] [WINDOWS]      (defaults 4 and 5)
// Run by hand: it takes about two minutes; needs ser2net.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakePrompt.h"
#include "net/Ser2netProcess.h"
#include "startup/HeadlessMainView.h"
#include "startup/SupervisorCore.h"
#include "support/ChildProcess.h"

namespace kestrava {
namespace {

using Clock = std::chrono::steady_clock;
using test::ChildOptions;
using test::ChildProcess;
using test::ChildSink;
using test::Ser2netProcess;

constexpr int kBaud = 4800;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Cycles per second of `windows` windows of `cycles` whole cycles each on `portName`,
// after the first cycle (which also identifies every unit); empty if the link failed.
std::vector<double> PollCycles(const std::string& portName, int cycles, int windows) {
  test::FakePrompt prompt;
  SupervisorCore core(prompt);
  HeadlessMainView view([](CConnectionDialog&) { return true; });
  CMainDialog& main = core.MainDialog();
  main.OnInitDialog(view, 800, 600);
  core.Settings().portName = portName;
  core.Settings().baudRate = kBaud;
  core.Settings().timeoutMs = 500;
  main.OnConnect();
  std::vector<double> perSecond;
  const auto generous = std::chrono::seconds(300);
  if (!core.Queue().PumpUntil([&] { return main.CompletedCycles() >= 1; }, generous)) {
    std::fprintf(stderr, "bench_net_poll: no cycle completed on %s (%s)\n", portName.c_str(),
                 core.Engine().GetStateText().c_str());
    return perSecond;
  }
  for (int w = 0; w < windows; ++w) {
    const Clock::time_point t0 = Clock::now();
    const uint32_t start = main.CompletedCycles();
    core.Queue().PumpUntil([&] { return main.CompletedCycles() >= start + static_cast<uint32_t>(cycles); }, generous);
    perSecond.push_back((main.CompletedCycles() - start) / std::chrono::duration<double>(Clock::now() - t0).count());
  }
  core.CloseLink(std::chrono::seconds(30));
  return perSecond;
}

void Report(const char* what, const std::vector<double>& values) {
  if (values.empty()) return;
  std::printf("  %-28s %8.4f /s   (spread %.4f .. %.4f)\n", what, Median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

}  // namespace
}  // namespace kestrava

int main(int argc, char** argv) {
  using namespace kestrava;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (Ser2netProcess::Program().empty()) {
    std::fprintf(stderr, "bench_net_poll: ser2net is not installed (apt-get install ser2net)\n");
    return 1;
  }
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 4;
  const int windows = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("bench_net_poll: %d windows of %d cycles each, 20 modules, bypass, system, %d baud\n", windows, cycles, kBaud);
  for (const bool halfDuplex : {false, true}) {
    std::vector<std::string> args = {KESTRAVA_SIM_PATH, "--modules", "20", "--event-interval", "0", "--baud",
                                     std::to_string(kBaud)};
    if (halfDuplex) args.push_back("--half-duplex");
    ChildProcess sim(args, ChildOptions().ErrorsTo(ChildSink::Dropped()));
    const std::string pty = sim.ReadLine(std::chrono::seconds(30));
    std::printf("%s\n", halfDuplex ? "simulator half-duplex" : "simulator full-duplex (the pty does not pace requests)");
    const std::vector<double> direct = PollCycles(pty, cycles, windows);
    Report("on the terminal", direct);
    Ser2netProcess server(Ser2netProcess::Form::Rfc2217, pty, kBaud);
    const std::vector<double> network = PollCycles(server.PortName(), cycles, windows);
    Report("rfc2217:// through ser2net", network);
    if (!direct.empty() && !network.empty())
      std::printf("  %-28s %8.4f\n", "ratio network / terminal", Median(network) / Median(direct));
  }
  return 0;
}
