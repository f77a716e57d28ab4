/*
 * Keeps the control password and drives a modeless window for entering it. Both openings go
 * through Open, which makes the window visible, and then fill the edit to suit their purpose;
 * OnOk, OnCancel and the direct setters all close through Apply. The held password works without a
 * view, so the drawing steps are skipped when none is attached.
 */
#include "access/CPasswordDialog.h"

#include "app/StringTable.h"
#include "app/TextHelpers.h"

namespace kestrava {

// A view that is still attached must be alive at this point; one that goes earlier has to be
// detached first.
CPasswordDialog::~CPasswordDialog() {
  if (view_ != nullptr) view_->SetPasswordText(std::string());
}

void CPasswordDialog::AttachView(PasswordDialogView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  view_->SetControlText(PasswordControl::Title, Text(IDS_PASSWORD_TITLE));
  view_->SetControlText(PasswordControl::Prompt, Text(IDS_PASSWORD_INITIAL_PROMPT));
  view_->SetControlText(PasswordControl::ClearHeld, Text(IDS_PASSWORD_CLEAR_HELD));
  view_->SetControlText(PasswordControl::Label, Text(IDS_PASSWORD_LABEL));
  view_->SetControlText(PasswordControl::OkButton, Text(IDS_PASSWORD_OK));
  view_->SetControlText(PasswordControl::CancelButton, Text(IDS_PASSWORD_CANCEL));
  view_->SetPasswordText(std::string());
  view_->SetClearChecked(false);
  view_->ShowClearBox(!held_.Empty());
  view_->EnableEdit(true);
  view_->Hide();
}

void CPasswordDialog::OpenForEntry() {
  Open(Text(IDS_PASSWORD_ENTRY_PROMPT), !held_.Empty());
  if (view_ != nullptr) view_->SetPasswordText(held_.Text());
}

void CPasswordDialog::OpenRequired() {
  ++timesRequired_;
  // Whether a password is held picks the prompt: with none held the user is asked for one,
  // otherwise the held one is reported as refused.
  Open(Text(held_.Empty() ? IDS_PASSWORD_REQUIRED_PROMPT : IDS_PASSWORD_REFUSED_PROMPT), false);
  if (view_ != nullptr) view_->SetPasswordText(std::string());
}

void CPasswordDialog::Open(const std::string& prompt, bool showClearBox) {
  prompt_ = prompt;
  shown_ = true;
  if (view_ == nullptr) return;
  view_->SetControlText(PasswordControl::Prompt, prompt_);
  view_->SetClearChecked(false);
  view_->ShowClearBox(showClearBox);
  // OnClearClicked may have disabled the edit in an earlier showing, so clearing the box goes with
  // enabling it again.
  view_->EnableEdit(true);
  view_->Present();
  view_->FocusEdit();
}

void CPasswordDialog::SetHeldPassword(std::string& text) {
  held_.Set(text);
  Apply();
}

void CPasswordDialog::ForgetPassword() {
  held_.Forget();
  Apply();
}

void CPasswordDialog::CopyBlockTo(uint8_t* destination) const { held_.CopyBlockTo(destination); }

void CPasswordDialog::OnClearClicked() {
  if (view_ != nullptr) view_->EnableEdit(!view_->IsClearChecked());
}

void CPasswordDialog::OnOk() {
  if (view_ != nullptr && view_->IsClearChecked()) {
    held_.Forget();
  } else if (view_ != nullptr) {
    std::string entered = view_->PasswordText();
    // A text that cannot be packed is still held, but with an all-zero block; Set also wipes this
    // local copy.
    held_.Set(entered);
  }
  Apply();
}

void CPasswordDialog::OnCancel() { Apply(); }

// Hides the window; the block was recomputed by HeldPassword with the text. The hidden
// edit is emptied rather than left holding the password: every opening fills it anew.
void CPasswordDialog::Apply() {
  shown_ = false;
  if (view_ == nullptr) return;
  view_->Hide();
  view_->SetPasswordText(std::string());
}

}  // namespace kestrava
