#pragma once
// The desktop program: the core of one run (SupervisorCore) with the Qt prompt, the
// UiQueue pump, the main window, the phase dialog's window, the password window and
// the password change dialog, the module control and information windows, the update
// window and the three parameter windows (created hidden, attached to their bars). The
// windows are declared before the core so that they outlive the logic they show (the
// trend window, made when it is first opened, goes in Finish, before the history); the
// pump is attached before any link can open. Start() makes and shows the windows,
// RunMainWindow() runs the main window modally until its logic ends it (which happens
// only once the link is closed), Finish() closes a link still open and takes the other
// windows down; the main window goes with the program, after the core.
// UI thread only; needs a QApplication.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "startup/SupervisorCore.h"
#include "ui/QtPrompt.h"
#include "ui/UiQueuePump.h"

namespace kestrava {

class ChangePasswordDialogWidget;
class FirmwareUpdateWidget;
class MainWindow;
class ModuleControlWindow;
class ModuleInfoWindow;
class PasswordWindow;
class ParameterSheet;
class PhaseDialogWidget;
class TrendWindow;

class DesktopProgram {
 public:
  // Makes the main window for its logic; tests pass one that records what it is told.
  using WindowFactory = std::function<std::unique_ptr<MainWindow>(CMainDialog& logic)>;

  // An empty `makeWindow` makes a plain MainWindow.
  explicit DesktopProgram(WindowFactory makeWindow = {});
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Replaces the connection dialog's default port name; before Start.
  void SetDefaultPortName(const std::string& name);
  // Once the started main window runs its event loop, connect with the connection
  // dialog's settings, as pressing "Соединение" and then "Соединить" does; before Start.
  void ConnectAtStart() { connectAtStart_ = true; }

  // Creates and shows the main window and creates the other windows hidden (start-up).
  void Start();
  // Runs the shown main window modally; returns its result when it has ended.
  int RunMainWindow();
  // Closes a link that is still open and destroys the other windows (teardown).
  void Finish();

  // Start, RunMainWindow and Finish in one.
  int Run();

  // The core objects, for tests.
  SupervisorCore& Core() { return core_; }
  // The service windows, for tests; null before Start and after Finish.
  PasswordWindow* Password() const { return passwordWindow_.get(); }
  ChangePasswordDialogWidget* ChangePassword() const { return changePassword_.get(); }
  ModuleControlWindow* ModuleControl() const { return moduleControl_.get(); }
  ModuleInfoWindow* ModuleInfo() const { return moduleInfo_.get(); }
  // The parameter windows of the inverter, the bypass and the system (after Start).
  ParameterSheet* InverterSheet() const { return SheetAt(0); }
  ParameterSheet* BypassSheet() const { return SheetAt(1); }
  ParameterSheet* SystemSheet() const { return SheetAt(2); }
  // Shows the trend window, made at its first opening, and raises it (after Start).
  void ShowTrends();
  // The trend window; null before its first opening and after Finish.
  TrendWindow* Trends() const { return trendWindow_.get(); }

 private:
  std::vector<CParameterBar*> Bars();
  ParameterSheet* SheetAt(size_t index) const { return index < sheets_.size() ? sheets_[index].get() : nullptr; }

  QtPrompt prompt_;
  WindowFactory makeWindow_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PhaseDialogWidget> phaseWidget_;
  std::unique_ptr<PasswordWindow> passwordWindow_;
  std::unique_ptr<ChangePasswordDialogWidget> changePassword_;
  std::unique_ptr<ModuleControlWindow> moduleControl_;
  std::unique_ptr<ModuleInfoWindow> moduleInfo_;
  // The update window outlives the core, whose update logic draws into it to the end.
  std::unique_ptr<FirmwareUpdateWidget> updateWidget_;
  std::vector<std::unique_ptr<ParameterSheet>> sheets_;  // inverter, bypass, system
  std::unique_ptr<TrendWindow> trendWindow_;  // reads the core's trend history
  bool connectAtStart_ = false;
  SupervisorCore core_;
  UiQueuePump pump_;
};

}  // namespace kestrava
