#pragma once
// CMainDialog: the logic of the main window. It holds the system model and the endless
// poll cycle, decodes the status replies into the two status lists, shows the link
// state, enables the buttons and opens the other windows for the selected unit. It is
// the link engine's state window and the requester of every status poll, with at most
// one poll outstanding at any time.
//
// The screen is reached only through MainDialogView (attached by OnInitDialog); the
// other windows only through the hook interfaces of MainDialogPeers, each of which may
// be missing. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "link/ConnectionSettings.h"
#include "link/Frame.h"
#include "link/LinkClient.h"
#include "link/LinkTypes.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CycleAccumulators.h"
#include "monitor/CycleReport.h"
#include "monitor/EventLogWindowTable.h"
#include "monitor/MainDialogView.h"
#include "monitor/ModuleState.h"
#include "monitor/PollCycle.h"
#include "monitor/StatusDecoder.h"
#include "monitor/StatusLists.h"

namespace kestrava {

class CLinkEngine;
class CPhaseDialog;
class Prompt;
class ParameterBarHooks;
class PasswordWindowHooks;
class ModuleControlHooks;
class FirmwareUpdateHooks;
class EventLogWindowFactory;
class CycleObserver;

// The other windows the main window talks to. Non-owning; every pointer may be null,
// and then the call is left out (a button whose window is missing only updates the
// buttons). They must outlive the main window or be detached first.
struct MainDialogPeers {
  ParameterBarHooks* inverterBar = nullptr;
  ParameterBarHooks* bypassBar = nullptr;
  ParameterBarHooks* systemBar = nullptr;
  PasswordWindowHooks* passwordWindow = nullptr;
  ModuleControlHooks* moduleControl = nullptr;
  FirmwareUpdateHooks* firmwareUpdate = nullptr;
  EventLogWindowFactory* logWindowFactory = nullptr;
  CycleObserver* cycleObserver = nullptr;  // told of every full cycle
};

class CMainDialog : public LinkClient {
 public:
  static constexpr int kMinimumWidth = 590;
  static constexpr int kMinimumHeight = 270;
  static constexpr int kBypassListHeight = 54;
  static constexpr int kTimerPeriodMs = 1000;

  // Every reference must outlive the main window. `settings` are the connection
  // settings in force, which `connection` fills when it is confirmed.
  CMainDialog(UiQueue& queue, CLinkEngine& engine, ConnectionSettings& settings, CConnectionDialog& connection,
              CPhaseDialog& phaseDialog, Prompt& prompt);
  ~CMainDialog() override;

  void SetPeers(const MainDialogPeers& peers);

  // Initialisation when the window is created with a client area of the given size:
  // texts, columns, the system row, the timer, the layout, and the attachment to the
  // link engine as its state window (which at once shows "Состояние: Не подключен").
  // `view` must outlive the dialog.
  void OnInitDialog(MainDialogView& view, int clientWidth, int clientHeight);

  // The placements of every control for a client area of width x height pixels. Every
  // given measure is multiplied by `scale` (1: the layout as given), and a bypass list
  // higher than its given 54 pixels (scaled) takes the extra from the module list above
  // it; the buttons and the state text keep their places.
  static std::vector<ControlPlacement> Layout(int width, int height, double scale = 1.0,
                                              int bypassHeight = kBypassListHeight);
  // The scale and bypass list height in force (from the view's font at initialisation).
  double LayoutScale() const { return layoutScale_; }
  int BypassListHeight() const { return bypassHeight_; }

  // Handlers called by the view.
  void OnConnect();             // "Соединение"
  void OnDisconnect();          // "Разъединить"
  void OnRefresh();             // "Обновить лист"
  void OnExit();                // "Выход" and the close box
  void OnPassword();            // "Пароль"
  void OnLog();                 // "Журнал"
  void OnModuleControl();       // "Упр. модулем"
  void OnFirmwareUpdate();      // "Обновление..."
  void OnCalibration();         // "Калибровка" (never visible)
  void OnSystemParameters();    // "Параметры системы"
  void OnInverterParameters();  // "Параметры инвертора"
  void OnBypassParameters();    // "Параметры обв. цепи"
  // A click in a list; `row` is the row selected after the click, or -1.
  void OnModuleListClick(int row);
  void OnBypassListClick(int row);
  // A click on a header of the module list.
  void OnColumnClick(int column);
  // The window was resized; nothing is moved while `minimised`.
  void OnSize(int width, int height, bool minimised);
  void OnTimer();
  void OnAbout();  // "О программе" in the system menu
  void OnOk() {}      // Enter never closes the main window
  void OnCancel() {}  // nor does Escape

  // Link engine messages: WM_LINK_STATE, WM_SYSTEM_STATUS, WM_MODULE_STATUS.
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

  // Queries and operations for the other windows.
  bool IsModulePresent(int moduleId) const;
  void NoteAnswered(int moduleId);
  void RemoveModule(int moduleId);
  // Flag of unit 0 .. 24, or (index 25) no parameter memory fault in the last full cycle.
  bool ParameterMemoryHealthy(int index) const;
  bool AnyOutputConnected() const;
  int AverageInputVoltage() const;  // tenths of a volt, -1 when not known
  int HottestTemperature() const;   // kelvin, 0 when not known
  // The unit the commands act on: the selected module list row, else 21 when the bypass
  // row is selected, else -1.
  int SelectedUnit() const;
  void UpdateButtons();
  EventLogWindowTable& LogWindows() { return logWindows_; }

  // State for the command-line tool and tests.
  const StatusLists& Lists() const { return lists_; }
  const PollCycle& Cycle() const { return cycle_; }
  int ConnectionPhase() const { return connectionPhase_; }
  // "Состояние: " followed by the link state text.
  const std::string& StatusText() const { return statusText_; }
  // How many poll cycles have wrapped since the window was created.
  uint32_t CompletedCycles() const { return completedCycles_; }
  // The decoded replies and totals of the last full cycle; empty after a reset, before
  // the first cycle has wrapped and while the link is down.
  const CycleReport& LastCycle() const { return lastCycle_; }
  bool Ended() const { return closingPhase_ == 2; }
  // True from "Выход" or "Разъединить" on an open link until the link has closed: the
  // other windows then end their transactions without a word, as the user asked for
  // the end. A port that fails is no such close.
  bool CloseAsked() const { return closeAsked_; }

 private:
  void OnLinkState(uint32_t wParam);
  void OnSystemStatus(uint32_t wParam, uint8_t* frame);
  void OnModuleStatus(uint32_t wParam, uint8_t* frame);
  void StartPolling();
  void ResetModel();
  void ResetCycleResults();
  void ChooseNextTarget();
  void SendPoll();
  // The outstanding poll has ended and its outcome is in the model: choose and queue the
  // next poll, end the transaction of `handledTag` early when `cancel` is set, and only
  // then run `show`, which brings the outcome into the lists, so that formatting and
  // drawing never hold up the line. When the next poll begins with a refresh, `show`
  // runs first, as the reset must clear what it shows. `show` must not read the reply
  // buffer, which the next poll reuses.
  template <typename Show>
  void FinishPoll(uint8_t handledTag, bool cancel, Show&& show);
  // Fills the system row from the cycle that closed last, if not yet shown.
  void ShowClosedCycle();
  bool MatchesPoll(uint32_t wParam, uint8_t* frame, ReplyStatus* status, uint8_t** replyFrame) const;
  // Decodes a status reply of `target` into the model, then finishes the poll.
  void DecodeUnitReply(int target, uint8_t handledTag, const uint8_t* frame);
  void ShowSystemStatus(const SystemStatus& system);
  // Fits the layout to what the view's texts need: the smallest scale at which every
  // button and the state text show whole, and the bypass list height its headers need.
  void FitLayoutToView();
  void ShowPhaseDialogThenContinue(uint8_t handledTag);
  void EndCheck();
  // The window's title: the program's name, and the port while one is open.
  void UpdateTitle();
  void HandOverLogHead(int moduleId, uint16_t logHead);
  void ForEachBar(void (ParameterBarHooks::*call)());
  void SetStateText(int moduleId, StringId text);

  CLinkEngine& engine_;
  ConnectionSettings& settings_;
  CConnectionDialog& connection_;
  CPhaseDialog& phaseDialog_;
  Prompt& prompt_;
  MainDialogPeers peers_;
  MainDialogView* view_ = nullptr;

  PollCycle cycle_;
  StatusLists lists_;
  CycleAccumulators accumulators_;
  CycleResults results_;
  CycleReport cycleReport_;  // the cycle in progress
  CycleReport lastCycle_;
  // The accumulators of the cycle that closed last, until its system row is shown.
  CycleAccumulators closedCycle_;
  bool closedCycleUnshown_ = false;
  EventLogWindowTable logWindows_;

  uint8_t pollTag_ = 0;
  uint8_t pollCommand_ = 0;
  // True from queuing a poll until its outcome is handled; no second poll is queued
  // meanwhile, and results are only taken while it is set.
  bool pollOutstanding_ = false;
  bool refreshRequested_ = false;
  uint32_t connectionCount_ = 0;  // link-ups that started polling
  uint8_t pollRequest_[15] = {};
  uint8_t pollReply_[kReplyBufferSize] = {};

  int connectionPhase_ = 0;
  int closingPhase_ = 0;
  bool closeAsked_ = false;
  bool readParametersPending_ = false;
  bool phaseDialogShown_ = false;
  bool layoutReady_ = false;
  double layoutScale_ = 1.0;
  int bypassHeight_ = kBypassListHeight;
  std::string statusText_;
  uint32_t completedCycles_ = 0;
};

}  // namespace kestrava
