#pragma once
// The desktop program's objects and their order. The long-lived ones are members,
// constructed in the order of start-up and destroyed in reverse, so that the link
// engine goes first and the UiQueue it posts to last. Run() builds the main window and
// the phase dialog, runs the main window modally until its logic ends it (which happens
// only once the link is closed) and tears them down again.
// UI thread only; needs a QApplication.

#include <functional>
#include <memory>
#include <string>

#include "app/CConnectionDialog.h"
#include "link/ConnectionSettings.h"
#include "link/LinkEngine.h"
#include "link/UiQueue.h"
#include "ui/QtPrompt.h"
#include "ui/UiQueuePump.h"

namespace kestrava {

class CMainDialog;
class CPhaseDialog;
class MainWindow;
class PhaseDialogWidget;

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

  // Creates and shows the main window and the phase dialog (start-up).
  void Start();
  // Runs the shown main window modally; returns when it has ended.
  int RunMainWindow();
  // Destroys the windows in reverse order of their creation (teardown).
  void Finish();

  // Start, RunMainWindow and Finish in one.
  int Run();

  // The objects, for tests (null outside Start .. Finish).
  UiQueue& Queue() { return queue_; }
  CLinkEngine& Engine() { return engine_; }
  ConnectionSettings& Settings() { return settings_; }
  CMainDialog* MainDialog() const { return mainDialog_.get(); }
  MainWindow* Window() const { return window_.get(); }
  CPhaseDialog* PhaseDialog() const { return phaseDialog_.get(); }
  PhaseDialogWidget* PhaseWidget() const { return phaseWidget_.get(); }

 private:
  UiQueue queue_;
  QtPrompt prompt_;
  ConnectionSettings settings_;
  CConnectionDialog connection_;
  CLinkEngine engine_;
  UiQueuePump pump_;
  WindowFactory makeWindow_;

  std::unique_ptr<CPhaseDialog> phaseDialog_;
  std::unique_ptr<CMainDialog> mainDialog_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PhaseDialogWidget> phaseWidget_;
};

}  // namespace kestrava
