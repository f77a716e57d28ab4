#include "monitor/CMainDialog.h"

#include "app/CodeTexts.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "link/LinkEngine.h"
#include "monitor/CPhaseDialog.h"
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
constexpr uint8_t kEventOutOfSystem = 0x80;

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
  view.SetMinimumSize(kMinimumWidth, kMinimumHeight);
  lists_.AttachView(view_);
  view.StartTimer(kTimerPeriodMs);
  layoutReady_ = true;
  view.PlaceControls(Layout(clientWidth, clientHeight));
  engine_.AttachStateWindow(this, WM_LINK_STATE);
}

std::vector<ControlPlacement> CMainDialog::Layout(int w, int h) {
  using C = MainControl;
  return {
      {C::ModuleList, 6, 6, w - 12, h - 190},
      {C::BypassList, 6, h - 174, w - 12, 54},
      {C::RefreshButton, 6, h - 110, 124, 22},
      {C::PasswordButton, 6, h - 82, 124, 22},
      {C::ConnectButton, 6, h - 54, 124, 22},
      {C::DisconnectButton, 6, h - 26, 124, 22},
      {C::CalibrationButton, 140, h - 110, 124, 22},
      {C::LogButton, 140, h - 82, 124, 22},
      {C::ModuleControlButton, 140, h - 54, 124, 22},
      {C::FirmwareUpdateButton, 140, h - 26, 124, 22},
      {C::StatusText, 274, h - 110, w - 290, 22},
      {C::SystemParametersButton, 274, h - 82, 160, 22},
      {C::InverterParametersButton, 274, h - 54, 160, 22},
      {C::BypassParametersButton, 274, h - 26, 160, 22},
      {C::ExitButton, w - 130, h - 26, 124, 22},
  };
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
    prompt_.Message(Text(IDS_MAIN_TITLE), Text(IDS_MAIN_PORT_OPEN_FAILED), PromptButtons::Ok, PromptIcon::Exclamation);
    return;
  }
  connectionPhase_ = 1;
  ForEachBar(&ParameterBarHooks::OnConnecting);
  UpdateButtons();
}

void CMainDialog::OnDisconnect() { engine_.RequestClose(); }

void CMainDialog::OnRefresh() { refreshRequested_ = true; }

void CMainDialog::OnExit() {
  if (closingPhase_ == 0) closingPhase_ = 1;
  engine_.RequestClose();
  EndCheck();
}

void CMainDialog::EndCheck() {
  if (closingPhase_ != 1 || connectionPhase_ != 0) return;
  closingPhase_ = 2;
  logWindows_.ForEach([](EventLogWindowHooks& window) { window.Close(); });
  if (view_ != nullptr) view_->EndDialog(0);
}

void CMainDialog::OnPassword() {
  if (engine_.IsLinkUp() && peers_.passwordWindow != nullptr) {
    peers_.passwordWindow->OpenForEntry();
  } else {
    UpdateButtons();
  }
}

void CMainDialog::OnLog() {
  const int unit = SelectedUnit();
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
  if (!layoutReady_ || minimised || view_ == nullptr) return;
  view_->PlaceControls(Layout(width, height));
}

void CMainDialog::OnTimer() {
  logWindows_.ForEach([](EventLogWindowHooks& window) { window.Tick(); });
}

void CMainDialog::OnAbout() {
  if (view_ != nullptr) view_->ShowAboutBox();
}

void CMainDialog::UpdateButtons() {
  if (view_ == nullptr) return;
  const bool up = engine_.IsLinkUp();
  const int unit = SelectedUnit();
  const bool updateBusy = peers_.firmwareUpdate != nullptr && !peers_.firmwareUpdate->IsIdle();
  view_->EnableControl(MainControl::PasswordButton, up);
  view_->EnableControl(MainControl::RefreshButton, up);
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
  }
  UpdateButtons();
  ForEachBar(&ParameterBarHooks::UpdateTitle);
  if (peers_.moduleControl != nullptr) peers_.moduleControl->Refresh();
  if (peers_.firmwareUpdate != nullptr) peers_.firmwareUpdate->Refresh();
  EndCheck();
}

void CMainDialog::StartPolling() {
  connectionPhase_ = 2;
  phaseDialogShown_ = false;
  readParametersPending_ = true;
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
  pollOutstanding_ = true;
  pollTag_ = engine_.Queue(this, message, pollRequest_, pollReply_, settings_.timeoutMs, kPollPriority);
}

void CMainDialog::ChooseNextTarget() {
  if (readParametersPending_ && cycle_.Target() == 0) {
    readParametersPending_ = false;
    for (ParameterBarHooks* bar : {peers_.inverterBar, peers_.bypassBar, peers_.systemBar}) {
      if (bar != nullptr) bar->OnLinkReady(settings_.readParametersAtStart);
    }
  }
  if (cycle_.ChooseNext()) {
    lists_.SetCells(kSystem, accumulators_.SystemRowCells());
    accumulators_.StoreResults(results_);
    cycleReport_.referenceFrequency = accumulators_.ReferenceFrequency();
    cycleReport_.averageInputVoltage = results_.averageInputVoltage;
    cycleReport_.hottestTemperature = results_.hottestTemperature;
    cycleReport_.systemMissedInRow = cycleReport_.system ? 0 : lastCycle_.systemMissedInRow + 1;
    lastCycle_ = cycleReport_;
    cycleReport_ = CycleReport();
    accumulators_.Reset();
    ++completedCycles_;
  }
}

void CMainDialog::FinishPoll(uint8_t handledTag, bool cancel) {
  pollOutstanding_ = false;
  ChooseNextTarget();
  SendPoll();
  if (cancel) engine_.Cancel(handledTag);
}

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
      lists_.SetCells(kSystem, SystemRowCells(system));
      for (int unit = 1; unit <= kBypassModule; ++unit) {
        const uint8_t link = system.link[unit - 1];
        const uint8_t event = system.event[unit - 1];
        if (link == 2 && event == kEventOutOfSystem) {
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
            if (cycle_.State(unit) != ModuleState::Identified) {
              cycle_.SetState(unit, ModuleState::Expected);
              SetStateText(unit, IDS_ROW_ANSWERING);
            }
            break;
          case 1: SetStateText(unit, IDS_ROW_NOT_ANSWERING); break;
          case 2: SetStateText(unit, IDS_ROW_ABSENT); break;
          default: SetStateText(unit, IDS_ROW_UNKNOWN); break;
        }
        lists_.SetText(unit, 2, EventCodeText(event));
      }
      FinishPoll(tag, true);
      break;
    }
    case ReplyStatus::ReplyBad:
      FinishPoll(tag, false);
      break;
    case ReplyStatus::ReplyNone:
      cycle_.SetState(kSystem, cycle_.State(kSystem) == ModuleState::Identified ? ModuleState::Expected
                                                                               : ModuleState::Unconfirmed);
      cycle_.SetSystemSkip(2);
      FinishPoll(tag, false);
      break;
    case ReplyStatus::ReplyDropped:
      pollOutstanding_ = false;  // the link is closing: the cycle ends here
      break;
  }
}

void CMainDialog::OnModuleStatus(uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (!MatchesPoll(wParam, frame, &status, &reply)) return;
  const uint8_t tag = pollTag_;
  const int target = cycle_.Target();
  switch (status) {
    case ReplyStatus::ReplyOk: {
      if (reply == nullptr || reply[3] != ToBusAddress(target)) return;  // not the unit polled
      if (target >= 0 && target < CycleReport::kUnitCount) cycleReport_.answered[target] = true;
      lists_.EnsureRow(target);
      const uint8_t code = reply[4];
      const size_t length = reply[1];
      if (pollCommand_ == PollCycle::kIdentify && code == kIdentificationReply && length >= kIdentificationMinLength) {
        cycle_.SetState(target, ModuleState::Identified);
        SetStateText(target, IDS_ROW_EXCHANGING);
        lists_.SetIdentification(target, IdentificationBytes(reply));
        if (target == kThreePhaseModule && !phaseDialogShown_) {
          phaseDialogShown_ = true;
          ShowPhaseDialogThenContinue(tag);
          return;
        }
      } else if (pollCommand_ == PollCycle::kUnitStatus &&
                 ((code == kInverterStatusReply && length >= kInverterStatusMinLength) ||
                  (code == kBypassStatusReply && length >= kBypassStatusMinLength) ||
                  (code == kThreePhaseStatusReply && length >= kThreePhaseStatusMinLength))) {
        cycle_.SetState(target, ModuleState::Identified);
        DecodeUnitReply(target, reply);
      } else if (pollCommand_ == PollCycle::kLoaderState) {
        cycle_.SetState(target, ModuleState::Identified);
        if (LoaderStateKnown(code)) {
          lists_.SetText(target, 1, LoaderStateText(code));
        } else {
          cycle_.SetState(target, ModuleState::Expected);
          SetStateText(target, IDS_ROW_WRONG_REPLY);
        }
      } else {
        // A wrong reply: the transaction runs on to its deadline (ReplyBad).
        cycle_.SetState(target, ModuleState::Expected);
        SetStateText(target, IDS_ROW_WRONG_REPLY);
        return;
      }
      FinishPoll(tag, true);
      break;
    }
    case ReplyStatus::ReplyBad:
      cycle_.SetState(target, ModuleState::Expected);
      SetStateText(target, IDS_ROW_WRONG_REPLY);
      FinishPoll(tag, false);
      break;
    case ReplyStatus::ReplyNone:
      switch (cycle_.State(target)) {
        case ModuleState::Identified:
          cycle_.SetState(target, ModuleState::Expected);
          SetStateText(target, IDS_ROW_NO_REPLY);
          break;
        case ModuleState::Expected:
          cycle_.SetState(target, ModuleState::Unconfirmed);
          SetStateText(target, IDS_ROW_NO_REPLY);
          break;
        case ModuleState::Unconfirmed:
        case ModuleState::Lost:
          cycle_.SetState(target, ModuleState::Lost);
          SetStateText(target, IDS_ROW_NO_LINK);
          if (target >= 0 && target <= kThreePhaseModule) {
            for (int owner : {target, kSystem}) {
              if (EventLogWindowHooks* window = logWindows_.Find(owner)) window->OnModuleLost(target);
            }
          }
          break;
      }
      FinishPoll(tag, false);
      break;
    case ReplyStatus::ReplyDropped:
      pollOutstanding_ = false;
      break;
  }
}

void CMainDialog::DecodeUnitReply(int target, const uint8_t* frame) {
  switch (frame[4]) {
    case kInverterStatusReply: {
      InverterStatus s;
      ParseInverterStatus(frame, s);
      if (target >= 0 && target < CycleReport::kUnitCount) cycleReport_.inverters[target] = s;
      lists_.SetCells(target, InverterRowCells(s));
      accumulators_.AddInverter(target, s);
      const bool fault = HasParameterMemoryFault(s.faults.data());
      if (fault && target != 0) accumulators_.AddParameterMemoryFault();
      if (target >= 0 && target < PollCycle::kUnitCount) results_.memoryFlags[target] = fault ? 0 : 1;
      HandOverLogHead(target, s.logHead);
      break;
    }
    case kBypassStatusReply: {
      BypassStatus s;
      ParseBypassStatus(frame, s);
      cycleReport_.bypass = s;
      lists_.SetCells(target, BypassRowCells(s));
      const bool fault = HasParameterMemoryFault(s.faults.data());
      if (fault) accumulators_.AddParameterMemoryFault();
      if (target >= 0 && target < PollCycle::kUnitCount) results_.memoryFlags[target] = fault ? 0 : 1;
      HandOverLogHead(target, s.logHead);
      break;
    }
    case kThreePhaseStatusReply: {
      ThreePhaseStatus s;
      ParseThreePhaseStatus(frame, s);
      cycleReport_.threePhase = s;
      lists_.SetCells(target, ThreePhaseRowCells(s, engine_.SelectedPhase()));
      HandOverLogHead(target, s.logHead);
      break;
    }
    default: break;
  }
}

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
  const uint32_t connection = connectionCount_;
  phaseDialog_.Show();
  if (connection != connectionCount_ || connectionPhase_ != 2 || pollOutstanding_) return;
  ChooseNextTarget();
  SendPoll();
}

// ---- queries for the other windows ----

bool CMainDialog::IsModulePresent(int moduleId) const { return cycle_.IsPresent(moduleId); }

void CMainDialog::NoteAnswered(int moduleId) { cycle_.NoteAnswered(moduleId); }

void CMainDialog::RemoveModule(int moduleId) {
  lists_.RemoveRow(moduleId);
  UpdateButtons();
}

bool CMainDialog::ParameterMemoryHealthy(int index) const {
  return index >= 0 && index < static_cast<int>(results_.memoryFlags.size()) && results_.memoryFlags[index] == 1;
}

bool CMainDialog::AnyOutputConnected() const { return results_.memoryFlags[26] == 1; }

int CMainDialog::AverageInputVoltage() const { return results_.averageInputVoltage; }

int CMainDialog::HottestTemperature() const { return results_.hottestTemperature; }

int CMainDialog::SelectedUnit() const { return lists_.SelectedUnit(); }

}  // namespace kestrava
