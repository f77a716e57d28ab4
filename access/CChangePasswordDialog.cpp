/*
 * Runs one modal exchange about the old and new password through an attached view. Run resets the
 * state, fills the view and blocks in RunModal, during which the view calls the handlers; OnSet or
 * OnCancel then reaches End, which records the outcome and closes the dialog. Accepted texts wait
 * in the members until the Take methods move them out, so those calls belong after a Run that
 * returned true and before the next one.
 */
#include "access/CChangePasswordDialog.h"

#include "access/PackPassword.h"
#include "app/Prompt.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"

namespace kestrava {

namespace {

using C = ChangePasswordControl;

// The two strings must be different objects: handing a string to itself would wipe the text before
// it is copied.
void Hand(std::string& from, std::string& to) {
  WipeText(to);
  to.assign(from);
  WipeText(from);
}

}  // namespace

CChangePasswordDialog::CChangePasswordDialog(Prompt& prompt) : prompt_(prompt) {}

CChangePasswordDialog::~CChangePasswordDialog() {
  WipeText(oldPassword_);
  WipeText(newPassword_);
}

void CChangePasswordDialog::AttachView(ChangePasswordDialogView* view) { view_ = view; }

bool CChangePasswordDialog::Run() {
  WipeText(oldPassword_);
  WipeText(newPassword_);
  // Reset first, so a run that ends without passing through End counts as cancelled.
  confirmed_ = false;
  if (view_ == nullptr) return false;
  const std::pair<C, StringId> texts[] = {
      {C::Title, IDS_CHANGE_TITLE},           {C::Intro, IDS_CHANGE_INTRO},     {C::OldLabel, IDS_CHANGE_OLD_LABEL},
      {C::Protect, IDS_CHANGE_PROTECT},       {C::Rules, IDS_CHANGE_RULES},     {C::NewLabel, IDS_CHANGE_NEW_LABEL},
      {C::ConfirmLabel, IDS_CHANGE_CONFIRM_LABEL}, {C::SetButton, IDS_CHANGE_SET}, {C::CancelButton, IDS_CHANGE_CANCEL},
  };
  for (const auto& [control, id] : texts) view_->SetControlText(control, Text(id));
  view_->ClearEdit(C::OldEdit);
  ClearEdits();
  view_->SetProtectChecked(true);
  ApplyEnabling();
  view_->RunModal();
  // The view is tested again because AttachView may have detached it during the nested event loop.
  if (view_ != nullptr) view_->ClearEdit(C::OldEdit);
  ClearEdits();
  return confirmed_;
}

void CChangePasswordDialog::OnProtectClicked() { ApplyEnabling(); }

void CChangePasswordDialog::ApplyEnabling() {
  if (view_ == nullptr) return;
  const bool protect = view_->IsProtectChecked();
  for (C control : {C::Rules, C::NewLabel, C::ConfirmLabel, C::NewEdit, C::ConfirmEdit}) view_->EnableControl(control, protect);
  // The old password is needed even when protection is being switched off.
  view_->EnableControl(C::OldEdit, true);
}

void CChangePasswordDialog::ClearEdits() {
  if (view_ == nullptr) return;
  view_->ClearEdit(C::NewEdit);
  view_->ClearEdit(C::ConfirmEdit);
}

void CChangePasswordDialog::OnSet() {
  if (view_ == nullptr) return;
  WipeText(newPassword_);
  if (view_->IsProtectChecked()) {
    std::string entered = view_->EditText(C::NewEdit);
    std::string confirmation = view_->EditText(C::ConfirmEdit);
    StringId refusal = IDS_CHANGE_MISMATCH;
    bool valid = false;
    // Two empty edits agree, so they get past the mismatch test and are refused by PackPassword as
    // invalid.
    if (entered == confirmation) {
      valid = PackPassword(entered, nullptr);
      refusal = IDS_CHANGE_INVALID;
    }
    WipeText(confirmation);
    if (!valid) {
      WipeText(entered);
      prompt_.Message(Text(IDS_CHANGE_TITLE), Text(refusal), PromptButtons::Ok, PromptIcon::Error);
      // The old password's edit is left alone, so only the new one has to be typed again.
      ClearEdits();
      return;
    }
    Hand(entered, newPassword_);
  }
  std::string old = view_->EditText(C::OldEdit);
  Hand(old, oldPassword_);
  End(true);
}

void CChangePasswordDialog::OnCancel() { End(false); }

void CChangePasswordDialog::End(bool confirmed) {
  confirmed_ = confirmed;
  if (!confirmed) {
    WipeText(oldPassword_);
    WipeText(newPassword_);
  }
  if (view_ != nullptr) view_->EndDialog();
}

void CChangePasswordDialog::TakeOldPassword(std::string& destination) { Hand(oldPassword_, destination); }

void CChangePasswordDialog::TakeNewPassword(std::string& destination) { Hand(newPassword_, destination); }

}  // namespace kestrava
