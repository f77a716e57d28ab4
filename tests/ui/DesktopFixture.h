#pragma once
// The desktop program of a GUI test, fresh for each test function: init() starts it with
// its main window on screen, cleanup() stops it. A test class inherits this after
// QObject and reaches the program and its main window through program() and window(),
// and the main window as a user does through the helpers below. From the first start
// until Stop every modal window is recorded (SeenModals), and a failed test prints them.
// UI thread only; needs a QApplication.

#include <QFont>
#include <QString>
#include <functional>
#include <memory>

#include "ui/DesktopProgram.h"

namespace kestrava {
class CParameterBar;
class LogWindow;
class MainWindow;
}  // namespace kestrava

class DesktopFixture {
 public:
  // The main window is made by `makeWindow`, a plain MainWindow when it is empty.
  explicit DesktopFixture(kestrava::DesktopProgram::WindowFactory makeWindow = {});
  DesktopFixture(const DesktopFixture&) = delete;
  DesktopFixture& operator=(const DesktopFixture&) = delete;

  // Ends a program still running, makes a new one, lets `beforeStart` set what has to be
  // set before its start, starts it and waits for the main window on screen; false when
  // the window did not come.
  bool Start(const std::function<void(kestrava::DesktopProgram&)>& beforeStart = {});
  // Ends the program (which closes a link still open, in order); for what has to be
  // changed while no window stands, before the next Start.
  void End();
  // For cleanup(): cancels the test's pending answers, prints the modal windows seen when
  // the test failed, ends the program and gives the application its font back.
  void Stop();
  // Sets the application font to `factor` times the one it had when the fixture was made.
  void ScaleFont(double factor);
  // Ends the program, scales the font by `factor` (ScaleFont) and starts a new program.
  bool StartAtFontScale(double factor);

  // The running program and its main window (after Start).
  kestrava::DesktopProgram& program() { return *program_; }
  kestrava::MainWindow* window() const { return window_; }

  // "Соединение", `port` typed into the connection dialog and "Соединить"; true once the
  // main window reads "Состояние: Соединен" (after a generous wait).
  bool ConnectTo(const QString& port);
  // The main window's state text ("Состояние: ...").
  QString StateText() const;
  // Waits (generously) until the module list shows the system and `modules` modules,
  // each with its serial number, and the bypass list its row.
  bool WaitForLists(int modules) const;
  // Selects the module list's row whose first column reads `name`, once it is listed,
  // and presses "Журнал"; the log window that opened, or null when none did.
  kestrava::LogWindow* OpenLogOf(const QString& name);
  // Whether `log` traces new events, as its title says.
  static bool Tracing(const kestrava::LogWindow* log);
  // Waits (generously) until `bar` has read its values whole.
  static bool ReadWhole(kestrava::CParameterBar& bar);

 private:
  kestrava::DesktopProgram::WindowFactory makeWindow_;
  const QFont defaultFont_;
  bool recordingModals_ = false;
  std::unique_ptr<kestrava::DesktopProgram> program_;
  kestrava::MainWindow* window_ = nullptr;
};
