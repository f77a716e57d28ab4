// bench_nut_load: does a crowd of NUT clients slow the driver's poll cycle? The driver
// runs in this process on the simulator (paced at 9600 baud, six modules and the
// bypass) and serves a real upsd; the poll cycles per second are measured with upsd
// idle and then while 50 clients ask it for the whole list of variables back to back.
// Plain timed run; prints both rates, their ratio and how many requests upsd answered.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nut/NutDriver.h"
#include "nut/NutTestProcesses.h"  // tests/nut

namespace {

using namespace kestrava;
using namespace kestrava::test;

constexpr const char kUps[] = "bench";
constexpr int kClients = 50;
constexpr uint32_t kWarmUpCycles = 30;
constexpr auto kMeasure = std::chrono::seconds(10);

// One NUT network client: asks upsd for every variable of the UPS, reads the answer to
// its end, and again, until `stop`. Counts the complete answers.
void Client(int port, const std::atomic<bool>& stop, std::atomic<long>& answers) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  const std::string request = std::string("LIST VAR ") + kUps + "\n";
  const std::string end = std::string("END LIST VAR ") + kUps + "\n";
  std::string received;
  while (!stop.load()) {
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    received.clear();
    char buffer[8192];
    while (received.find(end) == std::string::npos && received.find("ERR") == std::string::npos) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    if (received.find(end) == std::string::npos) break;
    ++answers;
  }
  close(fd);
}

double CyclesPerSecond(const NutDriver& driver) {
  const uint32_t before = driver.CompletedCycles();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (driver.CompletedCycles() - before) / seconds;
}

}  // namespace

int main() {
  if (UpsdProgram().empty() || UpscProgram().empty()) {
    std::printf("bench_nut_load: Network UPS Tools is not installed (apt-get install nut-server nut-client)\n");
    return 0;
  }
  NutFolder folder(kUps);
  if (!folder.Ready()) return 1;
  ChildProcess simulator({KESTRAVA_SIM_PATH, "--modules", "6", "--baud", "9600", "--event-interval", "0", "--link",
                          folder.SimLink()},
                         folder.Logged("sim"));
  if (!WaitFor([&] { return access(folder.SimLink().c_str(), F_OK) == 0; })) return 1;

  NutDriverSettings settings;
  settings.upsName = kUps;
  settings.port = folder.SimLink();
  settings.baud = 9600;
  settings.foreground = true;
  NutDriver driver(settings, "bench");
  std::string error;
  if (!driver.Listen(NutDriver::SocketPath(folder.StateFolder(), kUps), &error)) {
    std::fprintf(stderr, "bench_nut_load: %s\n", error.c_str());
    return 1;
  }
  int stopPipe[2];
  if (pipe(stopPipe) != 0) return 1;
  std::thread loop([&] { driver.Run(stopPipe[0]); });

  double idle = 0;
  double loaded = 0;
  std::atomic<long> answers{0};
  {
    ChildProcess upsd(folder.UpsdArgs(), folder.Logged("upsd"));
    // Measured once every unit has been probed: the probes of absent addresses wait out
    // their time-outs, so the first cycles are slower.
    const bool ready = WaitFor([&] { return folder.Upsc("ups.status").rfind("OL", 0) == 0; }) &&
                       WaitFor([&] { return driver.CompletedCycles() >= kWarmUpCycles; }, std::chrono::seconds(180));
    if (ready) {
      idle = CyclesPerSecond(driver);
      std::atomic<bool> stop{false};
      std::vector<std::thread> clients;
      for (int i = 0; i < kClients; ++i)
        clients.emplace_back(Client, folder.Port(), std::cref(stop), std::ref(answers));
      loaded = CyclesPerSecond(driver);
      stop = true;
      for (std::thread& client : clients) client.join();
    } else {
      std::fprintf(stderr, "bench_nut_load: upsd never showed the system\n");
    }
  }
  (void)!write(stopPipe[1], "s", 1);
  loop.join();
  close(stopPipe[0]);
  close(stopPipe[1]);
  if (idle <= 0) return 1;

  std::printf("poll cycles per second, upsd idle:            %.2f\n", idle);
  std::printf("poll cycles per second, %d clients polling:   %.2f  (%.0f %% of idle)\n", kClients, loaded,
              100.0 * loaded / idle);
  std::printf("whole-list answers from upsd while loaded:     %ld (%.0f per second)\n", answers.load(),
              answers.load() / std::chrono::duration<double>(kMeasure).count());
  std::fflush(stdout);
  return 0;
}
