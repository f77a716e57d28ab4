#pragma once
// Puts a SimSystem on a pseudo-terminal: owns the master side, reads request frames from
// it (SimFrameReader), lets the system answer them, shapes the replies by the fault rates
// (SimFaultInjector) and writes them, paced at the baud rate when one is given (a pty
// itself ignores the baud rate). It also keeps the system's clock-driven life going
// (drift, growing logs) and can make the port vanish after a while.
//
// Threads: Open, Start and Stop from the owning thread; the server runs its own thread
// between Start and Stop. The system must outlive the server. Failures come back as a
// message text, empty on success.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sim/SimFaultInjector.h"
#include "sim/SimOptions.h"

namespace kestrava::sim {

class SimSystem;

struct SimServerOptions {
  int baud = 0;  // > 0: replies leave at this rate, 10 bits per byte
  // With a baud rate: the line carries one direction at a time, so a reply begins only
  // once the request's bytes would have arrived at that rate.
  bool halfDuplex = false;
  SimFaultRates faults;
  uint64_t seed = 1;
};

class SimServer {
 public:
  SimServer(SimSystem& system, const SimServerOptions& options);
  ~SimServer();  // stops the thread and closes the terminal
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Opens a pseudo-terminal pair in raw mode; the server keeps the slave side open too,
  // so the terminal survives clients that come and go.
  std::string Open();
  // The path clients open (such as /dev/pts/3); empty before Open.
  const std::string& slavePath() const { return slavePath_; }

  // Starts serving on the server's thread. Open must have succeeded.
  std::string Start();
  // Ends the thread and closes the terminal; safe to call twice.
  void Stop();

  // Makes the port vanish at once, as the fault rates' vanishAfterMs does later: the
  // terminal is closed as if it were unplugged. Any thread while the server runs.
  void Vanish();
  // True once the port has vanished (Vanish, or the fault rates' vanishAfterMs or
  // vanishOnCommand).
  bool vanished() const { return vanished_.load(); }
  // Request frames that reached a unit of the system, answered or not.
  uint64_t requestsHandled() const { return requestsHandled_.load(); }

  SimFaultInjector& faults() { return faults_; }

 private:
  void Run();
  void CloseTerminal();

  SimSystem& system_;
  SimServerOptions options_;
  SimFaultInjector faults_;
  std::string slavePath_;
  int master_ = -1;      // owned by the server thread while it runs
  int slave_ = -1;       // held open so that the master never sees a hang-up
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<bool> vanishNow_{false};
  std::atomic<uint64_t> requestsHandled_{0};
};

}  // namespace kestrava::sim
