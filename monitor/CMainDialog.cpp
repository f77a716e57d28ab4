#include "monitor/CMainDialog.h"

#include <algorithm>
#include <cmath>

#include "app/CodeTexts.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "link/LinkEngine.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/CycleObserver.h"
#include "monitor/EventLogWindowHooks.h"
#include "monitor/FirmwareUpdateHooks.h"
#include "monitor/ModuleControlHooks.h"
#include "monitor/ParameterBarHooks.h"
#include "monitor/PasswordWindowHooks.h"
#include "monitor/StatusDecoder.h"

namespace kestrava {

namespace {

constexpr int kSystem = kSystemModule;
constexpr int kPollPriority = -2;
// Counts only together with link code 2: that pair means out of the system, while link code 2 with
// another event is shown as absent.
constexpr uint8_t kEventOutOfSystem = 0x80;

// A measure of the layout at `scale`, to whole pixels.
int Scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

// How much higher than its given (scaled) height the bypass list is.
int BypassExtra(double scale, int bypassHeight) {
  // Zero when the list needs no more than its given height, so the result only ever adds room.
  return std::max(0, bypassHeight - Scaled(CMainDialog::kBypassListHeight, scale));
}

// Units the module control and log windows serve: the system, the three-phase
// controller and units 0 .. 21.
bool IsCommandUnit(int id) { return id == kSystemModule || id == kThreePhaseModule || (id >= 0 && id <= kBypassModule); }

}  // namespace

CMainDialog::CMainDialog(UiQueue& queue, CLinkEngine& engine, ConnectionSettings& settings,
                         CConnectionDialog& connection, CPhaseDialog& phaseDialog, Prompt& prompt)
    : LinkClient(queue),
      engine_(engine),
      settings_(settings),
      connection_(connection),
      phaseDialog_(phaseDialog),
      prompt_(prompt) {}

CMainDialog::~CMainDialog() = default;

// A peer may be null; the code below tests each pointer before using it.
void CMainDialog::SetPeers(const MainDialogPeers& peers) { peers_ = peers; }

void CMainDialog::OnInitDialog(MainDialogView& view, int clientWidth, int clientHeight) {
  view_ = &view;
  view.SetTitle(Text(IDS_MAIN_TITLE));
  static constexpr std::pair<MainControl, StringId> kButtonTexts[] = {
      {MainControl::RefreshButton, IDS_MAIN_REFRESH},
      {MainControl::PasswordButton, IDS_MAIN_PASSWORD},
      {MainControl::ConnectButton, IDS_MAIN_CONNECT},
      {MainControl::DisconnectButton, IDS_MAIN_DISCONNECT},
      {MainControl::CalibrationButton, IDS_MAIN_CALIBRATION},
      {MainControl::LogButton, IDS_MAIN_LOG},
      {MainControl::ModuleControlButton, IDS_MAIN_MODULE_CONTROL},
      {MainControl::FirmwareUpdateButton, IDS_MAIN_FIRMWARE_UPDATE},
      {MainControl::SystemParametersButton, IDS_MAIN_SYSTEM_PARAMETERS},
      {MainControl::InverterParametersButton, IDS_MAIN_INVERTER_PARAMETERS},
      {MainControl::BypassParametersButton, IDS_MAIN_BYPASS_PARAMETERS},
      {MainControl::ExitButton, IDS_MAIN_EXIT},
  };
  for (const auto& [control, text] : kButtonTexts) view.SetControlText(control, Text(text));
  view.ShowControl(MainControl::CalibrationButton, false);
  view.EnableControl(MainControl::CalibrationButton, false);
  lists_.AttachView(view_);
  // Measures the controls, so it comes after their texts are set and before the minimum size and
  // the first placement, which use the scale and bypass height it finds.
  FitLayoutToView();
  // The module list keeps the height it has at the given minimum size: what the bypass
  // list needs beyond its given height is added.
  view.SetMinimumSize(Scaled(kMinimumWidth, layoutScale_),
                      Scaled(kMinimumHeight, layoutScale_) + BypassExtra(layoutScale_, bypassHeight_));
  view.StartTimer(kTimerPeriodMs);
  // Until this is set OnSize returns at once, so no placement is made with a scale that has not
  // been fitted yet.
  layoutReady_ = true;
  view.PlaceControls(Layout(clientWidth, clientHeight, layoutScale_, bypassHeight_));
  // Comes last because it calls OnLinkState before it returns, and that handler writes the state
  // text and sets the buttons through the view.
  engine_.AttachStateWindow(this, WM_LINK_STATE);
}

// The buttons and the bypass list hang from the bottom edge and the module list takes what is left
// above. At scale 1 with h = 500 and no extra, the module list spans 6 to 316 and the bypass list
// starts at 326. An extra of 20 moves these to 296 and 306 and makes the bypass list 20 higher, so
// its bottom edge and the buttons stay put.
std::vector<ControlPlacement> CMainDialog::Layout(int w, int h, double scale, int bypassHeight) {
  using C = MainControl;
  const auto s = [scale](int pixels) { return Scaled(pixels, scale); };
  const int extra = BypassExtra(scale, bypassHeight);
  return {
      {C::ModuleList, s(6), s(6), w - s(12), h - s(190) - extra},
      {C::BypassList, s(6), h - s(174) - extra, w - s(12), s(kBypassListHeight) + extra},
      {C::RefreshButton, s(6), h - s(110), s(124), s(22)},
      {C::PasswordButton, s(6), h - s(82), s(124), s(22)},
      {C::ConnectButton, s(6), h - s(54), s(124), s(22)},
      {C::DisconnectButton, s(6), h - s(26), s(124), s(22)},
      {C::CalibrationButton, s(140), h - s(110), s(124), s(22)},
      {C::LogButton, s(140), h - s(82), s(124), s(22)},
      {C::ModuleControlButton, s(140), h - s(54), s(124), s(22)},
      {C::FirmwareUpdateButton, s(140), h - s(26), s(124), s(22)},
      {C::StatusText, s(274), h - s(110), w - s(290), s(22)},
      {C::SystemParametersButton, s(274), h - s(82), s(160), s(22)},
      {C::InverterParametersButton, s(274), h - s(54), s(160), s(22)},
      {C::BypassParametersButton, s(274), h - s(26), s(160), s(22)},
      {C::ExitButton, w - s(130), h - s(26), s(124), s(22)},
  };
}

// Finds the one scale at which every measured control fits: the largest ratio of needed to given
// size, and at least 1. A button given 124 pixels that needs 155 yields 1.25, and the whole layout
// grows by that factor.
void CMainDialog::FitLayoutToView() {
  // Sizes are compared with the layout as given; the state text's width follows the
  // window, so only its height counts.
  double scale = 1.0;
  for (const ControlPlacement& given : Layout(kMinimumWidth, kMinimumHeight)) {
    // The lists do not drive the scale: the module list takes the space left over, and the bypass
    // list's height is settled on its own below.
    if (given.control == MainControl::ModuleList || given.control == MainControl::BypassList) continue;
    const ControlSize needed = view_->PreferredSize(given.control);
    if (given.control != MainControl::StatusText) {
      scale = std::max(scale, static_cast<double>(needed.width) / given.width);
    }
    scale = std::max(scale, static_cast<double>(needed.height) / given.height);
  }
  layoutScale_ = scale;
  bypassHeight_ = std::max(Scaled(kBypassListHeight, scale), view_->PreferredSize(MainControl::BypassList).height);
}

// ---- buttons ----

void CMainDialog::OnConnect() {
  if (view_ == nullptr) return;
  if (connectionPhase_ != 0) {
    // Connected or connecting: only the time-out can change.
    view_->RunConnectionDialog(connection_, CConnectionDialog::Mode::Use);
    return;
  }
  if (!view_->RunConnectionDialog(connection_, CConnectionDialog::Mode::Connect)) return;
  ResetModel();
  if (!engine_.Open(settings_)) {
    // Below the message the port's own reason, which names the port and what the system
    // said, and for a port refused for lack of rights what the user can do about it.
    const std::string reason = engine_.LastOpenError();
    const std::string text = Text(IDS_MAIN_PORT_OPEN_FAILED) + (reason.empty() ? std::string() : "\n" + reason);
    prompt_.Message(Text(IDS_MAIN_TITLE), text, PromptButtons::Ok, PromptIcon::Exclamation);
    return;
  }
  connectionPhase_ = 1;
  UpdateTitle();
  ForEachBar(&ParameterBarHooks::OnConnecting);
  UpdateButtons();
}

void CMainDialog::OnDisconnect() {
  if (connectionPhase_ != 0) closeAsked_ = true;
  engine_.RequestClose();
}

// Only leaves a note: SendPoll resets the model before it builds the next request, so the reply
// still due is not applied to a model already emptied.
void CMainDialog::OnRefresh() { refreshRequested_ = true; }

void CMainDialog::OnExit() {
  if (closingPhase_ == 0) closingPhase_ = 1;
  OnDisconnect();
  EndCheck();
}

void CMainDialog::EndCheck() {
  if (closingPhase_ != 1 || connectionPhase_ != 0) return;
  // Set before the windows close, so that a call coming back in from there returns above and the
  // dialog is ended once.
  closingPhase_ = 2;
  logWindows_.ForEach([](EventLogWindowHooks& window) { window.Close(); });
  if (view_ != nullptr) view_->EndDialog(0);
}

void CMainDialog::UpdateTitle() {
  if (view_ == nullptr) return;
  const std::string& name = Text(IDS_MAIN_TITLE);
  view_->SetTitle(connectionPhase_ == 0 ? name : Format(IDS_MAIN_TITLE_CONNECTED, settings_.portName).value_or(name));
}

void CMainDialog::OnPassword() {
  // The link may have changed since the buttons were last set; then the press opens nothing and
  // only brings them up to date. The other handlers that need the link do the same.
  if (engine_.IsLinkUp() && peers_.passwordWindow != nullptr) {
    peers_.passwordWindow->OpenForEntry();
  } else {
    UpdateButtons();
  }
}

void CMainDialog::OnLog() {
  const int unit = SelectedUnit();
  // An open window is brought forward even with the link down; only creating a new one needs the
  // link up and a command unit.
  if (EventLogWindowHooks* window = logWindows_.Find(unit)) {
    window->Present();
    return;
  }
  if (IsCommandUnit(unit) && engine_.IsLinkUp() && peers_.logWindowFactory != nullptr) {
    logWindows_.Enter(unit, peers_.logWindowFactory->Create(unit));
  }
  UpdateButtons();
}

void CMainDialog::OnModuleControl() {
  const int unit = SelectedUnit();
  if (engine_.IsLinkUp() && IsCommandUnit(unit) && peers_.moduleControl != nullptr) {
    peers_.moduleControl->OpenFor(unit);
  } else {
    UpdateButtons();
  }
}

void CMainDialog::OnFirmwareUpdate() {
  const int unit = SelectedUnit();
  FirmwareUpdateHooks* update = peers_.firmwareUpdate;
  if (!engine_.IsLinkUp() || update == nullptr) {
    UpdateButtons();
  } else if (!update->IsIdle()) {
    // An update under way is brought back whatever unit is selected; the selection matters only
    // for starting a new one.
    update->Restore();
  } else if (unit != -1 && unit != kSystem) {
    update->OpenFor(unit);
  } else {
    UpdateButtons();
  }
}

void CMainDialog::OnCalibration() { UpdateButtons(); }

void CMainDialog::OnSystemParameters() {
  if (peers_.systemBar != nullptr) peers_.systemBar->ShowSheet(); else UpdateButtons();
}

void CMainDialog::OnInverterParameters() {
  if (peers_.inverterBar != nullptr) peers_.inverterBar->ShowSheet(); else UpdateButtons();
}

void CMainDialog::OnBypassParameters() {
  if (peers_.bypassBar != nullptr) peers_.bypassBar->ShowSheet(); else UpdateButtons();
}

void CMainDialog::OnModuleListClick(int row) {
  lists_.ClickModuleList(row);
  UpdateButtons();
}

void CMainDialog::OnBypassListClick(int row) {
  lists_.ClickBypassList(row);
  UpdateButtons();
}

void CMainDialog::OnColumnClick(int column) { lists_.SortByColumn(column); }

void CMainDialog::OnSize(int width, int height, bool minimised) {
  // The size of a minimised window could give the lists negative heights, so the last placement is
  // kept.
  if (!layoutReady_ || minimised || view_ == nullptr) return;
  view_->PlaceControls(Layout(width, height, layoutScale_, bypassHeight_));
}

// Gives the log windows their time base. The poll cycle does not depend on this timer, since the
// engine's results drive it.
void CMainDialog::OnTimer() {
  logWindows_.ForEach([](EventLogWindowHooks& window) { window.Tick(); });
}

void CMainDialog::OnAbout() {
  if (view_ != nullptr) view_->ShowAboutBox();
}

// Repeats the conditions that the button handlers test, so a change to one of them needs the same
// change in the other.
void CMainDialog::UpdateButtons() {
  if (view_ == nullptr) return;
  const bool up = engine_.IsLinkUp();
  const int unit = SelectedUnit();
  const bool updateBusy = peers_.firmwareUpdate != nullptr && !peers_.firmwareUpdate->IsIdle();
  view_->EnableControl(MainControl::PasswordButton, up);
  view_->EnableControl(MainControl::RefreshButton, up);
  // Goes by the connection phase and not by the link being up, so an attempt still opening or
  // probing can be broken off.
  view_->EnableControl(MainControl::DisconnectButton, connectionPhase_ != 0);
  view_->EnableControl(MainControl::FirmwareUpdateButton, up && (updateBusy || (unit != -1 && unit != kSystem)));
  view_->EnableControl(MainControl::ModuleControlButton, up && IsCommandUnit(unit));
  view_->EnableControl(MainControl::LogButton, IsCommandUnit(unit) && (up || logWindows_.Find(unit) != nullptr));
  view_->EnableControl(MainControl::CalibrationButton, false);
  view_->ShowControl(MainControl::CalibrationButton, false);
}

void CMainDialog::ForEachBar(void (ParameterBarHooks::*call)()) {
  for (ParameterBarHooks* bar : {peers_.inverterBar, peers_.bypassBar, peers_.systemBar}) {
    if (bar != nullptr) (bar->*call)();
  }
}

// ---- link engine messages ----

void CMainDialog::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  switch (message) {
    case WM_LINK_STATE: OnLinkState(wParam); break;
    case WM_SYSTEM_STATUS: OnSystemStatus(wParam, frame); break;
    case WM_MODULE_STATUS: OnModuleStatus(wParam, frame); break;
    default: break;
  }
}

void CMainDialog::OnLinkState(uint32_t wParam) {
  statusText_ = Text(IDS_MAIN_STATE_PREFIX) + engine_.GetStateText();
  if (view_ != nullptr) view_->SetControlText(MainControl::StatusText, statusText_);
  if (!engine_.IsLinkUp()) {
    ResetCycleResults();
    ForEachBar(&ParameterBarHooks::OnLinkDown);
    if (peers_.passwordWindow != nullptr) peers_.passwordWindow->ForgetPassword();
    logWindows_.ForEach([](EventLogWindowHooks& window) { window.OnLinkLost(); });
  } else if (connectionPhase_ == 1) {
    StartPolling();
  }
  if (wParam == kStateClosingBegins) engine_.AcknowledgeClosing();
  if (wParam == kStateClosingDone) {
    connectionPhase_ = 0;
    pollOutstanding_ = false;  // every request of the closed link has ended
    ForEachBar(&ParameterBarHooks::OnLinkClosed);
    closeAsked_ = false;
  }
  UpdateButtons();
  UpdateTitle();
  ForEachBar(&ParameterBarHooks::UpdateTitle);
  if (peers_.moduleControl != nullptr) peers_.moduleControl->Refresh();
  if (peers_.firmwareUpdate != nullptr) peers_.firmwareUpdate->Refresh();
  EndCheck();
}

void CMainDialog::StartPolling() {
  connectionPhase_ = 2;
  phaseDialogShown_ = false;
  readParametersPending_ = true;
  // Lets ShowPhaseDialogThenContinue notice that the link was connected anew while its dialog was
  // open.
  ++connectionCount_;
  pollOutstanding_ = false;
  engine_.SetSelectedPhase(0);
  if (settings_.readLogAtStart) {
    if (EventLogWindowHooks* system = logWindows_.Find(kSystem)) {
      system->ResumeIfStopped();
    } else if (peers_.logWindowFactory != nullptr) {
      logWindows_.Enter(kSystem, peers_.logWindowFactory->Create(kSystem));
    }
  }
  logWindows_.ForEach([](EventLogWindowHooks& window) { window.Refresh(); });
  SendPoll();
}

// ---- the poll cycle ----

void CMainDialog::ResetModel() {
  for (int id = 0; id < PollCycle::kUnitCount; ++id) lists_.RemoveRow(id);
  cycle_.Reset();
  refreshRequested_ = false;
  accumulators_.Reset();
  // A closed cycle that was not shown yet is dropped, or its figures would land in the system row
  // cleared below.
  closedCycleUnshown_ = false;
  ResetCycleResults();
  lists_.ClearSystemRow();
  UpdateButtons();
}

void CMainDialog::ResetCycleResults() {
  results_ = CycleResults();
  cycleReport_ = CycleReport();
  lastCycle_ = CycleReport();
}

void CMainDialog::SendPoll() {
  // One poll at a time, and only on a link that is open and has been up.
  if (pollOutstanding_ || connectionPhase_ != 2 || !engine_.IsLinkOpen()) return;
  if (refreshRequested_) ResetModel();
  const int target = cycle_.Target();
  pollCommand_ = cycle_.CommandFor(target);
  const uint8_t payload[8] = {};
  BuildRequest(pollRequest_, ToBusAddress(target), pollCommand_, payload, sizeof payload);
  const uint32_t message = target == kSystem ? WM_SYSTEM_STATUS : WM_MODULE_STATUS;
  if (target == kSystem) cycleReport_.systemPolled = true;
  if (target >= 0 && target < CycleReport::kUnitCount) cycleReport_.polled[target] = true;
  pollOutstanding_ = true;
  pollTag_ = engine_.Queue(this, message, pollRequest_, pollReply_, settings_.timeoutMs, kPollPriority);
}

void CMainDialog::ChooseNextTarget() {
  // Read before ChooseNext moves the target on. The bars hear OnLinkReady once per connection,
  // when the first poll of unit 0 has finished, whether or not the unit answered.
  if (readParametersPending_ && cycle_.Target() == 0) {
    readParametersPending_ = false;
    for (ParameterBarHooks* bar : {peers_.inverterBar, peers_.bypassBar, peers_.systemBar}) {
      if (bar != nullptr) bar->OnLinkReady(settings_.readParametersAtStart);
    }
  }
  if (cycle_.ChooseNext()) {
    // The results count at once; the system row is shown once the next poll is out.
    accumulators_.StoreResults(results_);
    cycleReport_.referenceFrequency = accumulators_.ReferenceFrequency();
    cycleReport_.averageInputVoltage = results_.averageInputVoltage;
    cycleReport_.hottestTemperature = results_.hottestTemperature;
    // A cycle without a system status adds one to the last cycle's count, from 2 to 3 say, and a
    // cycle with one sets it to 0. lastCycle_ is overwritten just below, so the count is taken
    // first.
    cycleReport_.systemMissedInRow = cycleReport_.system ? 0 : lastCycle_.systemMissedInRow + 1;
    lastCycle_ = cycleReport_;
    cycleReport_ = CycleReport();
    // The accumulators are emptied for the next cycle at once, while the system row is drawn later
    // from this copy.
    closedCycle_ = accumulators_;
    closedCycleUnshown_ = true;
    accumulators_.Reset();
    ++completedCycles_;
    if (peers_.cycleObserver != nullptr) peers_.cycleObserver->OnCycleCompleted(lastCycle_);
  }
}

void CMainDialog::ShowClosedCycle() {
  if (!closedCycleUnshown_) return;
  closedCycleUnshown_ = false;
  lists_.SetCells(kSystem, closedCycle_.SystemRowCells());
}

// Ends the poll in hand and keeps the cycle going. Normally `show` runs after the next request is
// queued, so list work does not delay the line. By then the target has moved on and the reply
// buffer is in use again, so `show` must hold its own copies of the target and the decoded values,
// not the frame pointer.
template <typename Show>
void CMainDialog::FinishPoll(uint8_t handledTag, bool cancel, Show&& show) {
  // Cleared first, because SendPoll refuses to send while a poll is outstanding.
  pollOutstanding_ = false;
  ChooseNextTarget();
  // Kept in a local because SendPoll clears the flag when it resets the model. With a reset
  // coming, the rows must be shown before it; shown afterwards, they would put old values back
  // into the emptied lists.
  const bool resetComes = refreshRequested_;
  if (resetComes) {
    show();
    ShowClosedCycle();
  }
  SendPoll();
  // Needed only after a good reply, since the transaction would otherwise run on to its deadline;
  // a bad or absent reply means that the deadline has passed. pollTag_ already holds the next
  // request's tag here.
  if (cancel) engine_.Cancel(handledTag);
  if (!resetComes) {
    show();
    ShowClosedCycle();
  }
}

// The tag alone is not enough, because results posted before a Cancel still arrive. After
// Cancel(7) for the phase dialog pollTag_ is still 7, and only the cleared pollOutstanding_ turns
// a late result away.
bool CMainDialog::MatchesPoll(uint32_t wParam, uint8_t* frame, ReplyStatus* status, uint8_t** replyFrame) const {
  return pollOutstanding_ && CLinkEngine::MatchReply(wParam, frame, pollTag_, status, replyFrame);
}

void CMainDialog::SetStateText(int moduleId, StringId text) { lists_.SetText(moduleId, 1, Text(text)); }

void CMainDialog::OnSystemStatus(uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (!MatchesPoll(wParam, frame, &status, &reply)) return;
  const uint8_t tag = pollTag_;
  switch (status) {
    case ReplyStatus::ReplyOk: {
      SystemStatus system;
      // A reply from elsewhere, with another code or too short is left to the deadline.
      if (reply == nullptr || !ParseSystemStatus(reply, system)) return;
      cycle_.SetState(kSystem, ModuleState::Identified);
      cycleReport_.system = system;
      // The arrays start at unit 1, so link[2] belongs to unit 3. A unit the system hears (link 0)
      // becomes Expected, but one that is already Identified keeps its state.
      for (int unit = 1; unit <= kBypassModule; ++unit) {
        const bool outOfSystem = system.link[unit - 1] == 2 && system.event[unit - 1] == kEventOutOfSystem;
        if (!outOfSystem && system.link[unit - 1] == 0 && cycle_.State(unit) != ModuleState::Identified) {
          cycle_.SetState(unit, ModuleState::Expected);
        }
      }
      FinishPoll(tag, true, [this, system] { ShowSystemStatus(system); });
      break;
    }
    // Bytes did arrive, so the system keeps its state, unlike in the case of silence below. The
    // cycle simply moves on.
    case ReplyStatus::ReplyBad:
      FinishPoll(tag, false, [] {});
      break;
    case ReplyStatus::ReplyNone:
      cycle_.SetState(kSystem, cycle_.State(kSystem) == ModuleState::Identified ? ModuleState::Expected
                                                                               : ModuleState::Unconfirmed);
      cycle_.SetSystemSkip(2);
      FinishPoll(tag, false, [] {});
      break;
    case ReplyStatus::ReplyDropped:
      pollOutstanding_ = false;  // the link is closing: the cycle ends here
      break;
  }
}

void CMainDialog::ShowSystemStatus(const SystemStatus& system) {
  lists_.SetCells(kSystem, SystemRowCells(system));
  for (int unit = 1; unit <= kBypassModule; ++unit) {
    const uint8_t link = system.link[unit - 1];
    const uint8_t event = system.event[unit - 1];
    if (link == 2 && event == kEventOutOfSystem) {
      // The row goes only if the unit's own polls have also marked it Lost; until then the row
      // says that it is out of the system.
      if (cycle_.State(unit) == ModuleState::Lost) {
        lists_.RemoveRow(unit);
        UpdateButtons();
      } else {
        SetStateText(unit, IDS_ROW_OUT_OF_SYSTEM);
      }
      continue;
    }
    lists_.EnsureRow(unit);
    switch (link) {
      case 0:
        // The model has made every answering unit Expected unless it was Identified.
        if (cycle_.State(unit) != ModuleState::Identified) SetStateText(unit, IDS_ROW_ANSWERING);
        break;
      case 1: SetStateText(unit, IDS_ROW_NOT_ANSWERING); break;
      case 2: SetStateText(unit, IDS_ROW_ABSENT); break;
      default: SetStateText(unit, IDS_ROW_UNKNOWN); break;
    }
    lists_.SetText(unit, 2, EventCodeText(event));
  }
}

void CMainDialog::OnModuleStatus(uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (!MatchesPoll(wParam, frame, &status, &reply)) return;
  const uint8_t tag = pollTag_;
  // Copied because FinishPoll moves the cycle on before the closures that fill the rows run.
  const int target = cycle_.Target();
  switch (status) {
    case ReplyStatus::ReplyOk: {
      if (reply == nullptr || reply[3] != ToBusAddress(target)) return;  // not the unit polled
      // Marked before the code and length are checked, so a wrong reply from the polled unit still
      // counts as an answer in the cycle report.
      if (target >= 0 && target < CycleReport::kUnitCount) cycleReport_.answered[target] = true;
      const uint8_t code = reply[4];
      const size_t length = reply[1];
      if (pollCommand_ == PollCycle::kIdentify && code == kIdentificationReply && length >= kIdentificationMinLength) {
        cycle_.SetState(target, ModuleState::Identified);
        const auto show = [this, target, identification = IdentificationBytes(reply)] {
          lists_.EnsureRow(target);
          SetStateText(target, IDS_ROW_EXCHANGING);
          lists_.SetIdentification(target, identification);
        };
        // phaseDialogShown_ is cleared in StartPolling, so the dialog comes once per connection.
        // The row is filled first because the modal dialog holds up this handler.
        if (target == kThreePhaseModule && !phaseDialogShown_) {
          phaseDialogShown_ = true;
          show();
          ShowPhaseDialogThenContinue(tag);
          return;
        }
        FinishPoll(tag, true, show);
      } else if (pollCommand_ == PollCycle::kUnitStatus &&
                 ((code == kInverterStatusReply && length >= kInverterStatusMinLength) ||
                  (code == kBypassStatusReply && length >= kBypassStatusMinLength) ||
                  (code == kThreePhaseStatusReply && length >= kThreePhaseStatusMinLength))) {
        cycle_.SetState(target, ModuleState::Identified);
        // DecodeUnitReply checks no lengths itself, so it may be called only behind the length
        // tests above.
        DecodeUnitReply(target, tag, reply);
      } else if (pollCommand_ == PollCycle::kLoaderState) {
        const bool known = LoaderStateKnown(code);
        cycle_.SetState(target, known ? ModuleState::Identified : ModuleState::Expected);
        FinishPoll(tag, true, [this, target, code, known] {
          lists_.EnsureRow(target);
          if (known) {
            lists_.SetText(target, 1, LoaderStateText(code));
          } else {
            SetStateText(target, IDS_ROW_WRONG_REPLY);
          }
        });
      } else {
        // A wrong reply: the transaction runs on to its deadline (ReplyBad).
        cycle_.SetState(target, ModuleState::Expected);
        // The poll stays outstanding and is not cancelled: a right frame may still come before the
        // deadline and finish it, otherwise ReplyBad does.
        lists_.EnsureRow(target);
        SetStateText(target, IDS_ROW_WRONG_REPLY);
      }
      break;
    }
    case ReplyStatus::ReplyBad:
      cycle_.SetState(target, ModuleState::Expected);
      FinishPoll(tag, false, [this, target] { SetStateText(target, IDS_ROW_WRONG_REPLY); });
      break;
    case ReplyStatus::ReplyNone: {
      // Each silent poll moves the unit down one step. An Identified unit becomes Expected, then
      // Unconfirmed, both shown as no reply; the third silence makes it Lost and shows no link.
      // `lost` is judged by the state before the step, so it is true from that third poll on.
      const ModuleState was = cycle_.State(target);
      const bool lost = was == ModuleState::Unconfirmed || was == ModuleState::Lost;
      cycle_.SetState(target, was == ModuleState::Identified ? ModuleState::Expected
                              : was == ModuleState::Expected ? ModuleState::Unconfirmed
                                                             : ModuleState::Lost);
      FinishPoll(tag, false, [this, target, lost] {
        SetStateText(target, lost ? IDS_ROW_NO_LINK : IDS_ROW_NO_REPLY);
        if (!lost || target < 0 || target > kThreePhaseModule) return;
        // Both the unit's own log window and the system's are told, again on every further silent
        // poll.
        for (int owner : {target, kSystem}) {
          if (EventLogWindowHooks* window = logWindows_.Find(owner)) window->OnModuleLost(target);
        }
      });
      break;
    }
    case ReplyStatus::ReplyDropped:
      pollOutstanding_ = false;
      break;
  }
}

void CMainDialog::DecodeUnitReply(int target, uint8_t handledTag, const uint8_t* frame) {
  // Writes 1 for sound parameter memory and 0 for a fault; ParameterMemoryHealthy accepts only the
  // 1.
  const auto noteMemory = [this, target](bool fault) {
    if (target >= 0 && target < PollCycle::kUnitCount) results_.memoryFlags[target] = fault ? 0 : 1;
  };
  switch (frame[4]) {
    case kInverterStatusReply: {
      InverterStatus s;
      ParseInverterStatus(frame, s);
      if (target >= 0 && target < CycleReport::kUnitCount) cycleReport_.inverters[target] = s;
      // The values must be added before FinishPoll, because choosing the next target may close the
      // cycle and store its results.
      accumulators_.AddInverter(target, s);
      const bool fault = HasParameterMemoryFault(s.faults.data());
      // A fault of unit 0 is left out of the accumulated faults but still noted in its own flag
      // below.
      if (fault && target != 0) accumulators_.AddParameterMemoryFault();
      noteMemory(fault);
      FinishPoll(handledTag, true, [this, target, s] {
        lists_.EnsureRow(target);
        lists_.SetCells(target, InverterRowCells(s));
        HandOverLogHead(target, s.logHead);
      });
      break;
    }
    case kBypassStatusReply: {
      BypassStatus s;
      ParseBypassStatus(frame, s);
      cycleReport_.bypass = s;
      const bool fault = HasParameterMemoryFault(s.faults.data());
      if (fault) accumulators_.AddParameterMemoryFault();
      noteMemory(fault);
      FinishPoll(handledTag, true, [this, target, s] {
        lists_.EnsureRow(target);
        lists_.SetCells(target, BypassRowCells(s));
        HandOverLogHead(target, s.logHead);
      });
      break;
    }
    case kThreePhaseStatusReply: {
      ThreePhaseStatus s;
      ParseThreePhaseStatus(frame, s);
      cycleReport_.threePhase = s;
      FinishPoll(handledTag, true, [this, target, s] {
        lists_.EnsureRow(target);
        lists_.SetCells(target, ThreePhaseRowCells(s, engine_.SelectedPhase()));
        HandOverLogHead(target, s.logHead);
      });
      break;
    }
    default:
      FinishPoll(handledTag, true, [] {});
      break;
  }
}

// The system's log window follows the heads of all units, so it gets each one besides the unit's
// own window. The early return keeps it from getting its own head twice.
void CMainDialog::HandOverLogHead(int moduleId, uint16_t logHead) {
  const std::string identification = lists_.Identification(moduleId);
  if (EventLogWindowHooks* window = logWindows_.Find(moduleId)) window->OnModuleStatus(moduleId, logHead, identification);
  if (moduleId == kSystem) return;
  if (EventLogWindowHooks* system = logWindows_.Find(kSystem)) system->OnModuleStatus(moduleId, logHead, identification);
}

void CMainDialog::ShowPhaseDialogThenContinue(uint8_t handledTag) {
  // The identification is in hand: end its transaction before the modal dialog runs, so
  // that no further result of this poll can continue the cycle from inside the dialog's
  // event loop. The cycle goes on once the dialog has closed, unless the link went
  // down or was connected anew meanwhile.
  pollOutstanding_ = false;
  engine_.Cancel(handledTag);
  // The phase alone cannot show that the link was closed and opened again during the dialog: it
  // would be 2 both times, while the count has gone from, say, 3 to 4.
  const uint32_t connection = connectionCount_;
  phaseDialog_.Show();
  if (connection != connectionCount_ || connectionPhase_ != 2 || pollOutstanding_) return;
  // Nothing is left to cancel or show: the transaction ended before the dialog, and the caller has
  // already filled the row.
  FinishPoll(handledTag, false, [] {});
}

// ---- queries for the other windows ----

bool CMainDialog::IsModulePresent(int moduleId) const { return cycle_.IsPresent(moduleId); }

void CMainDialog::NoteAnswered(int moduleId) { cycle_.NoteAnswered(moduleId); }

// Only the row goes; the unit's state in the cycle stays, so a later answer can bring the row
// back. The buttons follow because the selection may have changed.
void CMainDialog::RemoveModule(int moduleId) {
  lists_.RemoveRow(moduleId);
  UpdateButtons();
}

bool CMainDialog::ParameterMemoryHealthy(int index) const {
  // An index outside the flags counts as not healthy instead of reading past the array.
  return index >= 0 && index < static_cast<int>(results_.memoryFlags.size()) && results_.memoryFlags[index] == 1;
}

bool CMainDialog::AnyOutputConnected() const { return results_.memoryFlags[26] == 1; }

int CMainDialog::AverageInputVoltage() const { return results_.averageInputVoltage; }

int CMainDialog::HottestTemperature() const { return results_.hottestTemperature; }

int CMainDialog::SelectedUnit() const { return lists_.SelectedUnit(); }

}  // namespace kestrava
