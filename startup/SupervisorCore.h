#pragma once
// The core objects of one run of the program, owned in the order the program starts
// them and destroyed in reverse: the UI queue, the connection settings with the
// connection dialog, the link engine, the password window with the password change
// dialog, the phase dialog, the event log windows' factory, the trend history with its
// recorder, the main window's logic, the three parameter windows' bars (inverter,
// bypass, system), which the main window is given as its peers and the log windows ask
// to put parameter changes in words, the control password's change procedure that the
// system bar runs and hosts, the module control window with the module information
// window, and the update window.
// The desktop program and the command-line tool both compose the core through it;
// each adds its own views and prompt. UI thread only.

#include <chrono>

#include "access/CChangePasswordDialog.h"
#include "access/CPasswordDialog.h"
#include "access/PasswordChangeProcedure.h"
#include "eventlog/LogTime.h"
#include "eventlog/LogWindowFactory.h"
#include "link/ConnectionSettings.h"
#include "link/LinkEngine.h"
#include "link/UiQueue.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "params/CBypassParameterBar.h"
#include "params/CInverterParameterBar.h"
#include "params/CSystemParameterBar.h"
#include "service/CModuleControlDialog.h"
#include "service/CModuleInfoDialog.h"
#include "trend/TrendClock.h"
#include "trend/TrendHistory.h"
#include "trend/TrendRecorder.h"
#include "update/CFirmwareUpdateDialog.h"

namespace kestrava {

class Prompt;

class SupervisorCore {
 public:
  // `prompt` must outlive the core. An empty `opener` opens real serial ports.
  explicit SupervisorCore(Prompt& prompt, CLinkEngine::PortOpener opener = {});
  // Closes a link that is still open (in order, handling the queue meanwhile) before
  // the engine goes, so that no worker outlives it.
  ~SupervisorCore();
  SupervisorCore(const SupervisorCore&) = delete;
  SupervisorCore& operator=(const SupervisorCore&) = delete;

  UiQueue& Queue() { return queue_; }
  ConnectionSettings& Settings() { return settings_; }
  CConnectionDialog& Connection() { return connection_; }
  CLinkEngine& Engine() { return engine_; }
  PasswordAccess& Password() { return password_; }
  CPasswordDialog& PasswordWindow() { return password_; }
  CChangePasswordDialog& ChangePasswordDialog() { return changePassword_; }
  CPhaseDialog& PhaseDialog() { return phaseDialog_; }
  // Makes the event log windows; the programs give it their view maker.
  LogWindowFactory& LogWindows() { return logWindows_; }
  CMainDialog& MainDialog() { return mainDialog_; }
  // The measurements of the last full cycles (the trend window shows them), and the
  // recorder that fills it after every full cycle and can also write a trend file.
  TrendHistory& Trends() { return trends_; }
  TrendRecorder& TrendRecording() { return trendRecorder_; }
  CInverterParameterBar& InverterBar() { return inverterBar_; }
  CBypassParameterBar& BypassBar() { return bypassBar_; }
  CSystemParameterBar& SystemBar() { return systemBar_; }
  PasswordChangeProcedure& PasswordChange() { return passwordChange_; }
  CModuleInfoDialog& ModuleInfo() { return moduleInfo_; }
  CModuleControlDialog& ModuleControl() { return moduleControl_; }
  CFirmwareUpdateDialog& FirmwareUpdate() { return firmwareUpdate_; }

  // Asks an open link to close as "Разъединить" does (the windows' transactions end
  // silently) and handles the queue until it has closed; true when the link is closed,
  // false when `timeout` passed first.
  bool CloseLink(std::chrono::milliseconds timeout);

 private:
  UiQueue queue_;
  ConnectionSettings settings_;
  CConnectionDialog connection_;
  CLinkEngine engine_;
  CPasswordDialog password_;
  CChangePasswordDialog changePassword_;
  CPhaseDialog phaseDialog_;
  SystemLogClock logClock_;
  LogWindowFactory logWindows_;  // refers to the main window, which it outlives
  SystemTrendClock trendClock_;
  TrendHistory trends_;
  TrendRecorder trendRecorder_;  // the main window's cycle observer, which it outlives
  CMainDialog mainDialog_;
  CInverterParameterBar inverterBar_;
  CBypassParameterBar bypassBar_;
  CSystemParameterBar systemBar_;
  PasswordChangeProcedure passwordChange_;  // hosted by systemBar_, destroyed before it
  CModuleInfoDialog moduleInfo_;
  CModuleControlDialog moduleControl_;
  CFirmwareUpdateDialog firmwareUpdate_;
};

}  // namespace kestrava
