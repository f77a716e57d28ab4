#pragma once
// What the password change procedure needs of the parameter bar it runs on (the system
// bar, in its BarState PasswordChange). Implemented by that bar; the procedure holds a
// non-owning reference. UI thread only.

#include <string>

namespace kestrava {

class LinkClient;

class PasswordChangeHost {
 public:
  virtual ~PasswordChangeHost() = default;
  // The requester of the procedure's frames: the bar, which receives their results as
  // WM_PARAMETER_REPLY and hands them to PasswordChangeProcedure::OnParameterReply.
  virtual LinkClient& ReplyClient() = 0;
  // The module the bar chose for the change (25, 0 or 21).
  virtual int TargetModule() const = 0;
  // The bar's title: the caption of every message box of the procedure.
  virtual std::string Title() const = 0;
  // The bar's operation text, shown in its title by UpdateTitle.
  virtual void SetOperationText(const std::string& text) = 0;
  virtual void UpdateTitle() = 0;
  // BarState becomes PasswordChange; and whether it still is.
  virtual void EnterPasswordChange() = 0;
  virtual bool InPasswordChange() const = 0;
  // ValuesStatus becomes NotRead (the values may no longer be what the system holds).
  virtual void MarkValuesNotRead() = 0;
  // The bar's finish: values recomputed and released, Ready, title updated; or, when
  // its values were never read, a silent read of all of them.
  virtual void Finish() = 0;
  // The bar's reset: NoLink, no target.
  virtual void Reset() = 0;
  // The target answered (CMainDialog::NoteAnswered).
  virtual void NoteAnswered(int moduleId) = 0;
};

}  // namespace kestrava
