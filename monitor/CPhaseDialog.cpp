/*
 * Runs the modal choice of phase L1 to L3: Show prepares the view and blocks in RunModal, while
 * the click handlers, called from that nested loop, keep a pending phase and end the run.
 */
#include "monitor/CPhaseDialog.h"

#include "app/StringTable.h"
#include "link/LinkEngine.h"

namespace kestrava {

CPhaseDialog::CPhaseDialog(CLinkEngine& engine) : engine_(engine) {}

void CPhaseDialog::AttachView(PhaseDialogView* view) { view_ = view; }

uint8_t CPhaseDialog::Show() {
  if (view_ == nullptr || showing_) return engine_.SelectedPhase();
  pendingPhase_ = 0;
  view_->SetControlText(PhaseControl::Title, Text(IDS_PHASE_TITLE));
  view_->SetControlText(PhaseControl::Prompt, Text(IDS_PHASE_PROMPT));
  view_->SetControlText(PhaseControl::PhaseL1, Text(IDS_PHASE_L1));
  view_->SetControlText(PhaseControl::PhaseL2, Text(IDS_PHASE_L2));
  view_->SetControlText(PhaseControl::PhaseL3, Text(IDS_PHASE_L3));
  view_->SetControlText(PhaseControl::ApplyButton, Text(IDS_PHASE_APPLY));
  view_->SetControlText(PhaseControl::CancelButton, Text(IDS_PHASE_CANCEL));
  view_->ClearPhaseChoice();
  view_->EnableApply(false);
  // Set before RunModal because every handler ignores calls while it is false; it also makes a
  // nested Show return at once.
  showing_ = true;
  view_->RunModal();
  showing_ = false;
  return engine_.SelectedPhase();
}

void CPhaseDialog::OnPhaseClicked(uint8_t phase) {
  if (!showing_ || phase < 1 || phase > 3) return;
  pendingPhase_ = phase;
  view_->EnableApply(true);
}

void CPhaseDialog::OnApply() {
  if (!showing_ || pendingPhase_ == 0) return;
  // Stored before the run ends, so Show returns the new phase.
  engine_.SetSelectedPhase(pendingPhase_);
  view_->EndDialog();
}

void CPhaseDialog::OnCancel() {
  if (!showing_) return;
  view_->EndDialog();
}

}  // namespace kestrava
