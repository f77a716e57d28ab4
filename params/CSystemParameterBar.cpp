/*
 * Picks the module the system window talks to and runs the password change on it. A button press
 * settles the target, freezes the values and begins the procedure, which then drives the window
 * through the host methods and ends in Finish or Reset. The values' status links the two: a new
 * target marks them not read, so Finish reads them afresh instead of releasing them.
 */
#include "params/CSystemParameterBar.h"

#include "access/PasswordChangeProcedure.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "link/ConnectionSettings.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

CSystemParameterBar::CSystemParameterBar(const ParameterBarContext& context)
    : CParameterBar(context, SystemCatalogue()) {
  InitialiseSheet();
}

void CSystemParameterBar::UpdateTitle() {
  View().EnableControl(BarControl::ChangePassword, State() == BarState::Ready);
  View().EnableControl(BarControl::ClearPassword, false);
  View().ShowControl(BarControl::ClearPassword, false);
  UpdateTitleAndButtons();
}

// The system when it answers, else the module off the bus, else the bypass, which
// carries the system's parameters only after the user agreed to it.
bool CSystemParameterBar::SelectTarget(StringId messageId) {
  int d = -1;
  if (Main().IsModulePresent(kSystemModule)) {
    d = kSystemModule;
  } else if (Main().IsModulePresent(kModuleOffBus)) {
    d = kModuleOffBus;
  } else if (Main().IsModulePresent(kBypassModule)) {
    d = kBypassModule;
  }
  if (d < 0) {
    if (messageId == 0) {
      SetTarget(-1);
      return false;
    }
    // With a message, an absent module does not stop the action: it goes to the last target, or to
    // the system when there is none yet.
    d = Target() == -1 ? kSystemModule : Target();
  }
  // Going from no target to the system counts as no move, so it raises no question; from no target
  // to the bypass does.
  const bool moved = d != Target() && !(Target() == -1 && d == kSystemModule);
  if (messageId != 0 && (moved || (d == kBypassModule && !bypassConfirmed_))) {
    std::string text = Format(messageId, ModuleName(d, kNameFull)).value_or("");
    if (d == kBypassModule) text += Text(IDS_PARAM_ASK_BYPASS_NOTE) + Text(IDS_PARAM_ASK_BYPASS_CONTINUE);
    if (Tell(text, PromptIcon::Information, PromptButtons::OkCancel) == PromptAnswer::Cancel) return false;
    bypassConfirmed_ = true;
  }
  if (d != Target()) {
    // A silent move drops the earlier consent, so the next action that brings a message asks again
    // before it uses the bypass.
    if (messageId == 0) bypassConfirmed_ = false;
    SetStatus(ValuesStatus::NotRead);
    SetTarget(d);
  }
  return true;
}

void CSystemParameterBar::OnPasswordButton(uint32_t) {
  // SelectTarget stands last because it may ask the user, which is pointless when the change
  // cannot begin.
  if (State() == BarState::Ready && procedure_ != nullptr && SelectTarget(IDS_PARAM_ASK_PASSWORD)) {
    FreezeAll();
    procedure_->Begin();
  }
  UpdateTitle();
}

void CSystemParameterBar::EnterPasswordChange() {
  SetState(BarState::PasswordChange);
  SetOperationText(IDS_PARAM_STATE_PASSWORD_CHECK);
}

void CSystemParameterBar::Finish() {
  if (procedure_ != nullptr) procedure_->Abandon();
  if (Status() != ValuesStatus::NotRead) {
    RecomputeStatus();
    UnfreezeAll();
    SetState(BarState::Ready);
    UpdateTitle();
    return;
  }
  SetState(BarState::SilentRead);
  StartRead();
  UpdateTitle();
}

void CSystemParameterBar::Reset() {
  if (procedure_ != nullptr) procedure_->Abandon();
  CParameterBar::Reset();
}

void CSystemParameterBar::NoteAnswered(int moduleId) { Main().NoteAnswered(moduleId); }

void CSystemParameterBar::OnPasswordChangeReply(uint32_t wParam, uint8_t* frame) {
  if (procedure_ != nullptr) procedure_->OnParameterReply(wParam, frame);
}

}  // namespace kestrava
