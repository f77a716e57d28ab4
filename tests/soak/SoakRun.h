#pragma once
// One soak run: the program's core composed headless (SupervisorCore with the soak's
// prompt, main view and phase answer) connected to a port, the poll cycle running, and
// beside it the log trace, the parameter loop and the module information loop. It
// prints one JSON line of figures every report interval and a summary line at the end,
// and fails on the first broken promise: a window busy past the limit, a poll cycle
// stopped for the stall time, a set the following read contradicts, a link that closes
// by itself or does not close in order at the end. Ends early, as passed, when SIGINT
// or SIGTERM is pending (the caller blocks both before the run). UI thread only.

#include <chrono>
#include <string>

namespace kestrava::soak {

struct SoakSettings {
  std::string port;
  int baud = 0;        // 0: the connection dialog's default
  int timeoutMs = 0;   // 0: the connection dialog's default
  int phase = 0;       // answer of the phase dialog (1 .. 3), else cancelled
  std::chrono::seconds duration{60};  // 0: until a signal
  std::chrono::seconds reportEvery{10};
  std::chrono::seconds stall{60};
  std::chrono::seconds busyLimit{60};
  std::chrono::seconds infoEvery{15};
  std::chrono::seconds parameterEvery{5};
  int logUnit = 25;
  std::string parameterWindow = "inverter";  // inverter, bypass or system
  int parameterSlot = 1;
};

// Runs the soak; 0 when it passed, 1 when it failed (the reason on stderr and in the
// summary line).
int RunSoak(const SoakSettings& settings);

}  // namespace kestrava::soak
