#pragma once
// One run of the core on a console, as the desktop program would run it: the console
// prompt, the SupervisorCore, console views of the main window, the connection dialog
// (confirmed with the command line's settings) and the phase dialog (answered by
// --phase), and SIGINT, SIGTERM and SIGHUP turned into a flag on the UI queue. The subcommands that
// talk to the system build on it. UI thread only.

#include <chrono>
#include <functional>
#include <memory>

#include "cli/CliOptions.h"
#include "cli/ConsolePrompt.h"
#include "startup/FixedPhaseView.h"
#include "startup/HeadlessMainView.h"
#include "startup/SupervisorCore.h"

namespace kestrava {

class InterruptWatcher;

class ConsoleSession {
 public:
  // `options` must outlive the session. The main window is initialised at once.
  explicit ConsoleSession(const LinkOptions& options);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  SupervisorCore& Core() { return *core_; }
  ConsolePrompt& Prompt() { return prompt_; }

  // Connects as "Соединение" then "Соединить" would. When the port cannot be opened,
  // prints "kestrava-cli COMMAND: <message> PORT: <reason>" on stderr and returns false.
  bool Connect(const char* command);
  // Handles the queue until `done` holds, the link has closed or the user interrupted;
  // returns `done()`. Notes whether the link was up meanwhile.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::hours(24 * 365));
  // Handles the queue until the poll cycle has completed `cycles` full cycles.
  bool RunCycles(uint32_t cycles) { return RunUntil([&] { return CompletedCycles() >= cycles; }); }
  // The full cycles of the installation the command talks to: in a three-phase system
  // with --phase, those since the phase was applied (the cycle under way then is not
  // counted, since the lists start over with the phase).
  uint32_t CompletedCycles() const;

  bool Interrupted() const { return interrupted_; }
  // The session's watcher of the interrupt signals, for what waits outside the queue
  // (a password typed at the terminal).
  const InterruptWatcher& Interrupts() const { return *watcher_; }
  // The connection still stands (the link has not closed by itself).
  bool Connected() const;
  // The link was up at some point of RunUntil.
  bool CameUp() const { return cameUp_; }
  // True when the link has gone down under the command (a window's transaction ended
  // because of it): the queue is then handled until the link has closed, so that the
  // engine's state text names the final state, such as a port failure with its reason.
  bool LinkLost();
  // Ends as "Выход" does and waits for the link to close in order; what the windows
  // say while it closes is not shown.
  void Exit();

 private:
  ConsolePrompt prompt_;
  std::unique_ptr<SupervisorCore> core_;
  bool interrupted_ = false;
  bool cameUp_ = false;
  bool exited_ = false;
  uint32_t cyclesBeforePhase_ = 0;
  std::unique_ptr<InterruptWatcher> watcher_;
  std::unique_ptr<HeadlessMainView> mainView_;
  std::unique_ptr<FixedPhaseView> phaseView_;
};

}  // namespace kestrava
