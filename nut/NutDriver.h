#pragma once
// The driver's run: composes the core (SupervisorCore, the desktop program's poll cycle,
// read-only: no changing request is ever sent) with a headless main window, connects to
// the port and reconnects whenever the link fails or the port vanishes, turns each full
// poll cycle into NUT variables and serves them on the driver socket.
//
// Data is fresh (DATAOK) once a cycle in which the system answered has been published,
// and stale (DATASTALE) while the link is not up or once the system has missed three of
// its polls in a row and has not answered for five seconds (NutCycleMemory); units keep
// their last values by the same rule, so a lost reply changes nothing that is served.
//
// Listen and Run belong to one thread (the driver's loop); CompletedCycles may be read
// from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "nut/NutDriverOptions.h"
#include "nut/NutSocketServer.h"

namespace kestrava {

class NutDriver {
 public:
  // Updates are sent at most this often; a cycle completed meanwhile waits for the next.
  static constexpr std::chrono::milliseconds kPublishInterval{250};
  // How long a closed link waits before the port is opened again.
  static constexpr std::chrono::milliseconds kReconnectDelay{2000};

  // `settings` must outlive the driver. `version` becomes driver.version.
  NutDriver(const NutDriverSettings& settings, std::string version);
  NutDriver(const NutDriver&) = delete;
  NutDriver& operator=(const NutDriver&) = delete;

  // The socket path STATEPATH/kestrava-nut-UPSNAME for `stateFolder`.
  static std::string SocketPath(const std::string& stateFolder, const std::string& upsName);

  // Creates the driver socket at `path`; false with `error` set when it cannot.
  bool Listen(const std::string& path, std::string* error);

  // Polls and serves until `stopFd` becomes readable (the signal pipe), then ends in
  // order: DATASTALE, the socket removed, the link closed. Returns the exit status.
  int Run(int stopFd);

  // Full poll cycles completed so far. Any thread.
  uint32_t CompletedCycles() const { return cycles_.load(); }

  // Writes "kestrava-nut[UPSNAME]: `text`" to standard error (or to syslog, after
  // UseSyslog) when `level` is at most the debug level.
  void Log(int level, const std::string& text) const;
  // From now on Log writes to syslog (the driver has left its terminal).
  void UseSyslog();

 private:
  class Session;

  const NutDriverSettings& settings_;
  std::string version_;
  NutSocketServer server_;
  std::atomic<uint32_t> cycles_{0};
  bool syslog_ = false;
};

}  // namespace kestrava
