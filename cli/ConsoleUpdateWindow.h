#pragma once
// The update window run on a console session, for the subcommands that use it (update,
// restart): the window's logic with a progress bar on standard error, its file dialog
// answered with the file named on the command line, and its message boxes printed by the
// session's prompt after the progress line. UI thread only.

#include <memory>
#include <string>

#include "update/CFirmwareUpdateDialog.h"

namespace kestrava {

class ConsoleSession;
class ConsoleUpdateView;
class ConsoleUpdatePrompt;

class ConsoleUpdateWindow {
 public:
  // `command` names the subcommand in what it prints. `file` is what the file dialog
  // chooses and `confirmation` the text the confirmation of that file shows (the
  // command makes it from the file it checked); both empty for a restart. The session
  // must outlive the window.
  ConsoleUpdateWindow(ConsoleSession& session, const char* command, std::string file, std::string confirmation);
  ~ConsoleUpdateWindow();
  ConsoleUpdateWindow(const ConsoleUpdateWindow&) = delete;
  ConsoleUpdateWindow& operator=(const ConsoleUpdateWindow&) = delete;

  CFirmwareUpdateDialog& Dialog() { return *dialog_; }

  // Lets the poll cycle's probes find out whether `module` and the update address
  // answer. False, with the reason printed, when the link did not come up.
  bool WaitForProbes(int module);
  // Runs the procedure begun to its end. On Ctrl-C it is cancelled as "Отмена" does,
  // and false comes back once it has ended.
  bool RunProcedure();
  // Prints "kestrava-cli COMMAND: WHAT (the link's state)" and returns 1.
  int Broken(const std::string& what);
  // When a module sits in its loader at the update address (this procedure's module, or
  // one the main window's list shows there), says so and how to go on (an update at 24,
  // or a restart).
  void TellIfInLoader();

 private:
  ConsoleSession& session_;
  const char* command_;
  std::unique_ptr<ConsoleUpdatePrompt> prompt_;
  std::unique_ptr<CFirmwareUpdateDialog> dialog_;
  std::unique_ptr<ConsoleUpdateView> view_;
};

}  // namespace kestrava
